#include "gif_search_card.h"

#include <QLayout>
#include <algorithm>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "bridge/api/gifs.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "app/providers/media/gif_settings_provider.h"
#include "card_save.h"
#include "section_support.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_spinner.h"
#include "ui/components/tarvex_text_field.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

const QString kDirectCaption = QStringLiteral(
    "Searches go straight to KLIPY with your own API key, so KLIPY sees your IP address and your "
    "searches. Message recipients still make no web requests. A picked GIF is re-encoded and sent as "
    "encrypted bytes either way.");
const QString kProxyCaption = QStringLiteral(
    "GIF search goes through the GIF proxy set below: the provider sees the proxy, not who searches, "
    "and message recipients make no web requests at all.");
// This build comes with no GIF proxy of its own.
const QString kNoSourceCaption = QStringLiteral(
    "GIF search is off: no GIF proxy comes with this app. To search, add your own KLIPY API key or the "
    "address of a GIF proxy you run under Advanced below. Saved and received GIFs still play.");

QWidget* stacked(const std::vector<QWidget*>& children) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    for (QWidget* child : children)
        if (child) layout->addWidget(child);
    return box;
}

TarvexButton* linkButton(const QString& label, KitIcon icon, const QString& name) {
    auto* link = new TarvexButton(label, TarvexButtonVariant::ghost);
    link->setIcon(icon);
    link->setCompact(true);
    link->setObjectName(name);
    return link;
}

// A "Save" button with the spinner that stands in for it while its value is saved.
TarvexButton* saveButton(const QString& name, QWidget** slot) {
    auto* button = new TarvexButton(QStringLiteral("Save"), TarvexButtonVariant::filled);
    button->setObjectName(name);
    auto* spinner = new TarvexSpinner(14, 2);
    spinner->setObjectName(name + QStringLiteral(":saving"));
    spinner->hide();
    *slot = settingsRow({button, spinner}, 0);
    return button;
}

void showSaving(TarvexButton* button, bool saving) {
    button->setVisible(!saving);
    // Found by its name: the spinner has no meta-object of its own to be found by type.
    if (auto* spinner = button->parentWidget()->findChild<QWidget*>(button->objectName() + ":saving"))
        spinner->setVisible(saving);
}

}  // namespace

GifProxySettingsCard::GifProxySettingsCard(AppState& state, QWidget* parent)
    : SettingsCard(QStringLiteral("GIF Search"), {}, parent), _state(state) {
    GifSettings& gifs = state.gifSettings();
    _advancedOpen = gifs.proxyUrl() != kBuiltInGifProxyUrl || !gifs.apiKey().isEmpty();

    _caption = settingsCaption(QString(), 11);
    _caption->setObjectName(QStringLiteral("gif:caption"));
    add(_caption);
    addGap(12);
    add(settingsSectionLabel(QStringLiteral("Content rating")));
    addGap(6);
    _ratingBox = stacked({});
    add(_ratingBox);
    addGap(4);
    add(settingsCaption(QStringLiteral("Applies to search and trending. Servers that are not marked NSFW cap "
                                       "results at PG-13 regardless of this setting."),
                        11));
    addGap(8);
    auto* autoplay = new SettingsToggleRow(
        KitIcon::monitor, QStringLiteral("Play GIFs automatically"),
        QStringLiteral(
            "Animate every GIF on screen in the picker. Turn this off to load still frames instead "
            "and use less data. On desktop, hovering a GIF still plays it."),
        gifs.autoplay(), [&gifs](bool on) { applySetting(gifs.setEnabled(on)); });
    autoplay->setObjectName(QStringLiteral("toggle:Play GIFs automatically"));
    add(autoplay);
    addGap(4);
    _advancedLink = linkButton(QStringLiteral("Advanced (own API key, self-hosting)"), KitIcon::chevronRight,
                               QStringLiteral("gif:advanced"));
    _advancedLink->setOnPress([this] { toggleAdvanced(); });
    add(settingsRow({_advancedLink, settingsStretch()}));

    // The key.
    _keyField = new TarvexTextField({.placeholder = QStringLiteral("Paste your KLIPY API key"),
                                     .onChanged = [this](const QString&) { sync(); },
                                     .dense = true,
                                     .obscure = true});
    _keyField->setObjectName(QStringLiteral("gif:keyField"));
    _keyField->setText(gifs.apiKey());
    _keyField->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _showKey = new TarvexButton(QString(), TarvexButtonVariant::ghost, [this] {
        _keyShown = !_keyShown;
        sync();
    });
    _showKey->setObjectName(QStringLiteral("gif:showKey"));
    QWidget* keySlot = nullptr;
    _saveKey = saveButton(QStringLiteral("gif:saveKey"), &keySlot);
    _removeKey = linkButton(QStringLiteral("Remove key"), KitIcon::close, QStringLiteral("gif:removeKey"));

    // The media hosts of direct mode.
    _hostsField = new TarvexTextField({.onChanged = [this](const QString&) { sync(); }, .dense = true});
    _hostsField->setObjectName(QStringLiteral("gif:hostsField"));
    _hostsField->setText(gifs.mediaHosts().join(QStringLiteral(", ")));
    _hostsField->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QWidget* hostsSlot = nullptr;
    _saveHosts = saveButton(QStringLiteral("gif:saveHosts"), &hostsSlot);
    _blockedBox = stacked({});
    _hostsBlock =
        stacked({settingsSectionLabel(QStringLiteral("Allowed media hosts")),
                 settingsCaption(
                     QStringLiteral("Comma-separated. Direct mode only: the app refuses to load GIF images "
                                    "from any other host, so a KLIPY CDN change can be fixed here without "
                                    "waiting for an app update. Subdomains are included."),
                     11),
                 settingsRow({_hostsField, hostsSlot}), _blockedBox});

    // The self-hosted proxy.
    _proxyField = new TarvexTextField(
        {.placeholder = kBuiltInGifProxyUrl.isEmpty() ? QStringLiteral("https://") : kBuiltInGifProxyUrl,
         .onChanged = [this](const QString&) { sync(); },
         .dense = true});
    _proxyField->setObjectName(QStringLiteral("gif:proxyField"));
    _proxyField->setText(gifs.proxyUrl());
    _proxyField->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QWidget* proxySlot = nullptr;
    _saveProxy = saveButton(QStringLiteral("gif:saveProxy"), &proxySlot);
    _resetProxy = linkButton(QStringLiteral("Reset to default"), KitIcon::chevronLeft,
                             QStringLiteral("gif:resetProxy"));

    _advanced = stacked(
        {settingsSectionLabel(QStringLiteral("Your own KLIPY API key")),
         settingsCaption(
             QStringLiteral(
                 "With your own key the app talks to KLIPY directly: KLIPY sees your IP address and every "
                 "search under one key, where a proxy shows them one server and a random id per request. "
                 "Get a key from KLIPY's developer page, partner.klipy.com."),
             11),
         settingsRow({_keyField, _showKey, keySlot}), settingsRow({_removeKey, settingsStretch()}),
         _hostsBlock, settingsSectionLabel(QStringLiteral("Self-hosted proxy")),
         settingsCaption(
             QStringLiteral("Only if you run your own copy of the gifs/ endpoint. Ignored while an API key "
                            "above is set."),
             11),
         settingsRow({_proxyField, proxySlot}), settingsRow({_resetProxy, settingsStretch()})});
    _advanced->layout()->setSpacing(8);
    add(_advanced);

    connect(&gifs, &StateHolder::changed, this, [this] { sync(); });
    rebuildRating();
    sync();
    startDetached(loadRatings(), logs::app(u"GIF ratings could not be read: "));
    if (_advancedOpen) startDetached(loadBlocked(), logs::app(u"Blocked GIF hosts: "));
}

QStringList GifProxySettingsCard::shownBlockedHosts() const {
    QStringList shown;
    const QStringList allowed = _state.gifSettings().mediaHosts();
    for (const QString& host : _blocked)
        if (!allowed.contains(host)) shown << host;
    return shown;
}

bool& GifProxySettingsCard::savingFlag(Value value) {
    switch (value) {
        case Value::proxy:
            return _savingProxy;
        case Value::key:
            return _savingKey;
        case Value::hosts:
            break;
    }
    return _savingHosts;
}

QString GifProxySettingsCard::currentText(Value value) const {
    const GifSettings& gifs = _state.gifSettings();
    switch (value) {
        case Value::proxy:
            return gifs.proxyUrl();
        case Value::key:
            return gifs.apiKey();
        case Value::hosts:
            break;
    }
    return gifs.mediaHosts().join(QStringLiteral(", "));
}

TarvexTextField* GifProxySettingsCard::field(Value value) const {
    switch (value) {
        case Value::proxy:
            return _proxyField;
        case Value::key:
            return _keyField;
        case Value::hosts:
            break;
    }
    return _hostsField;
}

void GifProxySettingsCard::sync() {
    if (!_advanced) return;  // still being built: the fields' first texts arrive before the rest
    const GifSettings& gifs = _state.gifSettings();
    _caption->setText(gifs.directMode()  ? kDirectCaption
                      : gifs.hasSource() ? kProxyCaption
                                         : kNoSourceCaption);
    _advancedLink->setIcon(_advancedOpen ? KitIcon::chevronLeft : KitIcon::chevronRight);
    _advanced->setVisible(_advancedOpen);
    _hostsBlock->setVisible(gifs.directMode());
    if (auto* rating = _ratingBox->findChild<TriStateSegment*>())
        rating->setValue(std::max(0, int(_ratings.indexOf(gifs.rating()))));
    _removeKey->parentWidget()->setVisible(!gifs.apiKey().isEmpty());
    _resetProxy->parentWidget()->setVisible(gifs.proxyUrl() != kBuiltInGifProxyUrl);
    _hostsField->editor()->setProperty("placeholderText", gifs.mediaHosts().join(QStringLiteral(", ")));
    if (auto* line = qobject_cast<QLineEdit*>(_keyField->editor()))
        line->setEchoMode(_keyShown ? QLineEdit::Normal : QLineEdit::Password);
    _showKey->setIcon(_keyShown ? KitIcon::close : KitIcon::lock);
    _showKey->setToolTip(_keyShown ? QStringLiteral("Hide API key") : QStringLiteral("Show API key"));

    struct Save {
        Value value;
        TarvexButton* button;
        QString info;
        QString error;
    };
    const Save saves[] = {
        {Value::proxy, _saveProxy, QStringLiteral("GIF proxy updated"),
         QStringLiteral("Invalid proxy URL: must be https://")},
        {Value::key, _saveKey, QString(), QStringLiteral("That does not look like a Klipy API key")},
        {Value::hosts, _saveHosts, QStringLiteral("Allowed media hosts updated"),
         QStringLiteral("That is not a valid host name")},
    };
    for (const Save& save : saves) {
        const bool saving = savingFlag(save.value);
        showSaving(save.button, saving);
        const QString typed = field(save.value)->text().trimmed();
        if (saving || typed == currentText(save.value)) {
            save.button->setOnPress({});
            continue;
        }
        save.button->setOnPress([this, save, typed] {
            GifSettings* g = &_state.gifSettings();
            Setter setter;
            if (save.value == Value::proxy) setter = [g, typed] { return g->setUrl(typed); };
            if (save.value == Value::key) setter = [g, typed] { return g->setKey(typed); };
            if (save.value == Value::hosts)
                setter = [g, typed] { return g->setHosts(typed.split(u',', Qt::SkipEmptyParts)); };
            const QString info = save.value != Value::key ? save.info
                                 : typed.isEmpty()        ? QStringLiteral("Back to the Tarvex proxy")
                                                          : QStringLiteral("Using your own Klipy key");
            saveValue(save.value, setter, info, save.error);
        });
    }
    if (_savingKey) {
        _removeKey->setOnPress({});
    } else {
        _removeKey->setOnPress([this] {
            _keyField->setText(QString());
            GifSettings* g = &_state.gifSettings();
            saveValue(
                Value::key, [g] { return g->setKey(QString()); }, QStringLiteral("Back to the Tarvex proxy"),
                QStringLiteral("That does not look like a Klipy API key"));
        });
    }
    if (_savingProxy) {
        _resetProxy->setOnPress({});
    } else {
        _resetProxy->setOnPress([this] {
            GifSettings* g = &_state.gifSettings();
            saveValue(
                Value::proxy, [g] { return g->setUrl(QString()); }, QStringLiteral("GIF proxy updated"),
                QStringLiteral("Invalid proxy URL: must be https://"));
        });
    }
    rebuildBlocked();
}

void GifProxySettingsCard::rebuildRating() {
    QLayout* layout = _ratingBox->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    TriStateSegment::Options options;
    for (int i = 0; i < _ratings.size(); ++i) options.emplace_back(i, _ratings[i].toUpper());
    const int current = std::max(0, int(_ratings.indexOf(_state.gifSettings().rating())));
    GifSettings* g = &_state.gifSettings();
    const QStringList ratings = _ratings;
    auto* segment = new TriStateSegment(current, std::move(options), [g, ratings](int index) {
        if (index >= 0 && index < ratings.size()) applySetting(g->setRating(ratings[index]));
    });
    segment->setObjectName(QStringLiteral("segment:gifRating"));
    layout->addWidget(segment);
}

void GifProxySettingsCard::rebuildBlocked() {
    QLayout* layout = _blockedBox->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    for (const QString& host : shownBlockedHosts()) {
        auto* allow = new TarvexButton(QStringLiteral("Allow"), TarvexButtonVariant::ghost);
        allow->setObjectName(QStringLiteral("gif:allow:") + host);
        if (!_savingHosts) {
            allow->setOnPress([this, host] {
                GifSettings* g = &_state.gifSettings();
                const QStringList hosts = g->mediaHosts() + QStringList{host};
                saveValue(
                    Value::hosts, [g, hosts] { return g->setHosts(hosts); },
                    QStringLiteral("Allowed media hosts updated"),
                    QStringLiteral("That is not a valid host name"));
            });
        }
        layout->addWidget(settingsRow(
            {new SettingsIcon(KitIcon::downloadOff, 13, SettingsInk::muted),
             settingsCaption(QStringLiteral("Blocked images from ") + host, 11, SettingsInk::muted),
             settingsStretch(), allow}));
    }
}

void GifProxySettingsCard::toggleAdvanced() {
    _advancedOpen = !_advancedOpen;
    sync();
    if (_advancedOpen) startDetached(loadBlocked(), logs::app(u"Blocked GIF hosts: "));
}

void GifProxySettingsCard::saveValue(Value value, Setter setter, QString info, QString error) {
    if (savingFlag(value)) return;
    startDetached(runCardSave({.card = this,
                               .setter = std::move(setter),
                               .mark =
                                   [this, value](bool saving) {
                                       savingFlag(value) = saving;
                                       sync();
                                   },
                               .done =
                                   [this, value] {
                                       field(value)->setText(currentText(value));
                                       if (_advancedOpen)
                                           startDetached(loadBlocked(), logs::app(u"Blocked GIF hosts: "));
                                   },
                               .info = std::move(info),
                               .error = std::move(error)}));
}

QCoro::Task<void> GifProxySettingsCard::loadRatings() {
    QPointer<GifProxySettingsCard> self(this);
    auto asking = api::gifRatings();
    const wire::List<std::string> ratings = co_await asking;
    if (!self || ratings.empty()) co_return;
    QStringList names;
    for (const std::string& r : ratings) names << QString::fromStdString(r);
    _ratings = names;
    rebuildRating();
}

QCoro::Task<void> GifProxySettingsCard::loadBlocked() {
    QPointer<GifProxySettingsCard> self(this);
    auto asking = api::gifBlockedMediaHosts();
    const wire::List<std::string> hosts = co_await asking;
    if (!self) co_return;
    QStringList names;
    for (const std::string& h : hosts) names << QString::fromStdString(h);
    _blocked = names;
    rebuildBlocked();
}

}  // namespace tarvex

#include "moc_gif_search_card.cpp"
