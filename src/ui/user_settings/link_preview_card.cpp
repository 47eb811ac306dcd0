/*
 * Edits two stored settings, whether links get previews and which proxy serves social lookups, and
 * keeps the controls in step with their holders. User actions start a detached save through
 * runCardSave(), while changes in either holder lead back to sync(), which redraws everything from
 * stored values, typed text and the saving flags. Those flags allow one save at a time per
 * setting.
 */
#include "link_preview_card.h"

#include <QLayout>
#include <QVBoxLayout>

#include "card_save.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_text_field.h"

namespace tarvex {

LinkPreviewSettingsCard::LinkPreviewSettingsCard(AppState& state, QWidget* parent)
    : SettingsCard(QStringLiteral("Link Previews"), {}, parent), _state(state) {
    // The advanced part starts open when a proxy is already stored, so an active proxy is visible
    // at once.
    _advancedOpen = !state.embedProxyUrlProvider().state().empty();
    add(settingsCaption(
        QStringLiteral("When you paste a link, your device fetches its title and image and sends "
                       "them WITH the message. People who receive it make no web requests at "
                       "all: the card is bytes that travelled in the message."),
        11));
    _switch = new SettingsToggleRow(
        KitIcon::network, QStringLiteral("Fetch previews for links you send"),
        QStringLiteral(
            "Turn this off and your device never touches a pasted link, so the site learns nothing. "
            "Cards other people attach still show up."),
        state.linkPreviewsEnabledProvider().state(), [this](bool on) {
            // A change while the last one is being saved is not taken.
            if (_savingSwitch) {
                // The toggle has already been moved by the user; sync() puts it back to the stored
                // value.
                sync();
                return;
            }
            // The setter captures the holder and the new value and does not reach through the
            // card.
            LinkPreviewsEnabledNotifier* holder = &_state.linkPreviewsEnabledProvider();
            startDetached(runCardSave({.card = this,
                                       .setter = [holder, on] { return holder->setEnabled(on); },
                                       .mark =
                                           [this](bool saving) {
                                               _savingSwitch = saving;
                                               sync();
                                           },
                                       .error = QStringLiteral("Could not save that setting")}));
        });
    _switch->setObjectName(QStringLiteral("toggle:Fetch previews for links you send"));
    add(_switch);
    addGap(4);
    _advancedLink = new TarvexButton(QStringLiteral("Advanced (social preview proxy)"),
                                     TarvexButtonVariant::ghost, [this] {
                                         _advancedOpen = !_advancedOpen;
                                         sync();
                                     });
    _advancedLink->setCompact(true);
    _advancedLink->setObjectName(QStringLiteral("preview:advanced"));
    add(settingsRow({_advancedLink, settingsStretch()}));

    // Each edit runs sync(), which compares the text with the stored proxy and gives "Save" its
    // action again.
    _proxyField = new TarvexTextField({.placeholder = QStringLiteral("https://preview.example.org"),
                                       .onChanged = [this](const QString&) { sync(); },
                                       .dense = true});
    _proxyField->setObjectName(QStringLiteral("embedProxyField"));
    _proxyField->setText(QString::fromStdString(state.embedProxyUrlProvider().state()));
    _proxyField->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _save = new TarvexButton(QStringLiteral("Save"), TarvexButtonVariant::filled);
    _save->setObjectName(QStringLiteral("preview:saveProxy"));
    _remove = new TarvexButton(QStringLiteral("Remove proxy (go direct)"), TarvexButtonVariant::ghost);
    _remove->setIcon(KitIcon::close);
    _remove->setCompact(true);
    _remove->setObjectName(QStringLiteral("preview:removeProxy"));
    // sync() takes a non-null _advanced as the sign that the card is built. It must therefore be
    // assigned after the toggle, the link, the field and both buttons, all of which sync() uses
    // without checking.
    _advanced = new QWidget;
    auto* column = new QVBoxLayout(_advanced);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(settingsSectionLabel(QStringLiteral("Social preview proxy")));
    column->addWidget(settingsCaption(
        QStringLiteral(
            "Optional, and empty is the normal setting. X and TikTok links go through a public read-only API "
            "so "
            "their cards show the post instead of a login wall. That API reads the post itself, so X never "
            "sees "
            "your address either way, but its operator does see that someone looked the post up. Point this "
            "at "
            "a service of your own to put a hop in between. Every other link is fetched directly by your "
            "device, proxy or not."),
        11));
    column->addWidget(settingsRow({_proxyField, _save}));
    column->addWidget(settingsRow({_remove, settingsStretch()}));
    add(_advanced);

    // Using the card as the connection's context ends both connections when the card is destroyed.
    connect(&state.linkPreviewsEnabledProvider(), &StateHolder::changed, this, [this] { sync(); });
    connect(&state.embedProxyUrlProvider(), &StateHolder::changed, this, [this] { sync(); });
    sync();
}

// Can be called at any time and as often as needed: it changes no stored setting and derives the
// controls from the current state.
void LinkPreviewSettingsCard::sync() {
    if (!_advanced) return;  // still being built: the fields' first texts arrive before the rest
    const QString current = QString::fromStdString(_state.embedProxyUrlProvider().state());
    _switch->setValue(_state.linkPreviewsEnabledProvider().state());
    _advancedLink->setIcon(_advancedOpen ? KitIcon::chevronLeft : KitIcon::chevronRight);
    _advanced->setVisible(_advancedOpen);
    // Hides the button's parent widget and not just the button, so the row takes no space when no
    // proxy is stored.
    _remove->parentWidget()->setVisible(!current.isEmpty());
    const QString typed = _proxyField->text().trimmed();
    // With a save running or nothing changed, "Save" gets no action. The text is trimmed first, so
    // a space added after the stored proxy does not count as a change.
    if (_savingProxy || typed == current) {
        _save->setOnPress({});
    } else {
        // The closure keeps a copy of the text, which stays current because every edit runs sync()
        // and replaces it.
        _save->setOnPress([this, typed] { saveProxy(typed); });
    }
    if (_savingProxy) {
        _remove->setOnPress({});
    } else {
        // Removing is saving an empty string: the field is cleared and saveProxy() takes the same
        // path as for a new proxy.
        _remove->setOnPress([this] {
            _proxyField->setText(QString());
            saveProxy(QString());
        });
    }
}

// Takes one save at a time. The holder and the trimmed text are copied into the setter, and the
// empty string selects the "go direct" message. The done step reloads the field from the holder,
// so it shows what was stored and not what was typed.
void LinkPreviewSettingsCard::saveProxy(QString text) {
    if (_savingProxy) return;
    EmbedProxyUrlNotifier* holder = &_state.embedProxyUrlProvider();
    const std::string url = text.trimmed().toStdString();
    startDetached(runCardSave(
        {.card = this,
         .setter = [holder, url] { return holder->setUrl(url); },
         .mark =
             [this](bool saving) {
                 _savingProxy = saving;
                 sync();
             },
         .done =
             [this] { _proxyField->setText(QString::fromStdString(_state.embedProxyUrlProvider().state())); },
         .info = url.empty() ? QStringLiteral("Social lookups go direct again")
                             : QStringLiteral("Social lookups go through your proxy"),
         .error = QStringLiteral("Invalid proxy URL: must be https://")}));
}

}  // namespace tarvex

#include "moc_link_preview_card.cpp"
