/*
 * Builds the page's sections once and afterwards replaces just the contents of the relay box. Taps
 * on the relay rows and buttons go to the `RelaySwitcher`, and its `changed` signal queues
 * `rebuildRelays()`, which empties the box and fills it from the switcher's list, its selected and
 * initial relay, and the page's own `_adding` and `_typed`. Those two members carry the add row's
 * state across rebuilds, since the widgets themselves do not survive one. Callbacks that can
 * remove the button they were called from queue the rebuild instead of running it directly.
 */
#include "ui/components/wrap_anywhere.h"
#include "ui/phone/settings/phone_network_page.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/detached_task.h"
#include "app/providers/app_state.h"
#include "tarvex/log_area.h"
#include "theme/theme_ink.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "ui/phone/phone_parts.h"
#include "ui/phone/settings/phone_settings_parts.h"
#include "ui/user_settings/game_catalogue_card.h"
#include "ui/user_settings/gif_search_card.h"
#include "ui/user_settings/link_preview_card.h"
#include "ui/user_settings/media_forwarder_card.h"
#include "ui/user_settings/network_section.h"
#include "ui/user_settings/settings_controls.h"
#include "ui/user_settings/turn_server_card.h"

namespace tarvex {

namespace {

// The box a relay row is drawn in: the chosen one on `accentMuted` with a half-strength accent
// line, the others on `surface` with the border line.
class PhoneRelayRowBox : public QWidget {
  public:
    // The selection is fixed for the life of the box; a new choice shows because the rows are
    // built again.
    explicit PhoneRelayRowBox(bool selected) : _selected(selected) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        // The theme is looked up at each paint, so a repaint is enough to take over new colours.
        const TarvexTheme& theme = TarvexTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(_selected ? withAlpha(theme.accent, 0.5) : theme.border, 1));
        p.setBrush(_selected ? theme.accentMuted : theme.surface);
        // A 1 px line is centred on its path, so the half-pixel inset puts it on whole pixels: in
        // a box 100 px wide the path runs from 0.5 to 99.5 and the line fills pixels 0 and 99.
        // Without it the outer half would be clipped and the rest blurred.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme.radiusMd, theme.radiusMd);
    }

  private:
    bool _selected;
};

// The "Official" badge of the built-in relay.
QLabel* officialBadge() {
    auto* badge = new SettingsText(QStringLiteral("Official"), 9, SettingsInk::accent, 600, false);
    badge->setObjectName(QStringLiteral("relayOfficial"));
    // The colour is written with its alpha, as #AARRGGBB, because the plain name would drop it and
    // give a solid badge. Here 51 / 255 is 0.2, so the string starts with #33.
    setThemeStyleSheet(badge, [](const TarvexTheme& t) {
        return QStringLiteral("background: %1; border-radius: 4px; padding: 1px 4px;")
            .arg(withAlpha(t.accent, 51 / 255.0).name(QColor::HexArgb));
    });
    return badge;
}

// Compares the relay with three others, independently of each other: the selected one decides the
// icon and box, the initial one the "Currently active" line, the built-in one the badge. After a
// switch from A to B, B has the check mark while A still has the active line.
QWidget* phoneNetworkRelayRow(RelaySwitcher* relays, const QString& relay) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const bool selected = relay == relays->selected();
    auto* box = new PhoneRelayRowBox(selected);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 8, 10);
    row->setSpacing(10);
    row->addWidget(new SettingsIcon(selected ? KitIcon::check : KitIcon::emptyCircle, 16,
                                    selected ? SettingsInk::accent : SettingsInk::secondary));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* line = new QHBoxLayout();
    line->setSpacing(6);
    PhoneElidedLabel* name =
        phoneElidedLabel(relay, TarvexTypography::body().withSize(13), &TarvexTheme::textPrimary);
    name->setObjectName(QStringLiteral("relayName:") + relay);
    // The stretch gives the name the spare width, so a long domain is shortened before the badge
    // is squeezed.
    line->addWidget(name, 1);
    if (relay == defaultRelayDomain()) line->addWidget(officialBadge());
    texts->addLayout(line);
    if (relay == relays->initial()) {
        QLabel* active =
            phoneElidedLabel(QStringLiteral("Currently active"), TarvexTypography::caption().withSize(10),
                             &TarvexTheme::textSecondary);
        active->setObjectName(QStringLiteral("relayActive:") + relay);
        texts->addWidget(active);
    }
    row->addLayout(texts, 1);
    // The built-in relay has no remove control; it is the one row that carries the badge instead.
    if (relay != defaultRelayDomain()) row->addWidget(relayRemoveControl(relays, relay, 4));
    // The tap handler holds a guarded pointer, which turns null if the switcher is destroyed
    // first, and its own copy of the domain, since `relay` is a reference to the caller's string.
    QPointer<RelaySwitcher> ref(relays);
    auto* pressable = new TarvexPressable(box, {.onTap =
                                                    [ref, relay] {
                                                        if (ref) ref->select(relay);
                                                    },
                                                .cornerRadius = theme.radiusMd,
                                                .restColor = QColor(0, 0, 0, 0),
                                                .semanticLabel = relay});
    // `PhoneNetworkPage::relayRow()` finds the row by this name, so the prefix must be the same in
    // both places.
    pressable->setObjectName(QStringLiteral("relay:") + relay);
    return pressable;
}

// The own peer id (its fixed length takes two lines at most at a phone's width); a tap anywhere
// copies it.
QWidget* phoneNetworkPeerIdBox(AppState& state) {
    auto* card = new PhoneSettingsCard();
    card->setObjectName(QStringLiteral("peerIdBox"));
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    auto* id = new QLabel();
    id->setObjectName(QStringLiteral("peerIdText"));
    id->setWordWrap(true);
    id->setFont(TarvexTypography::mono().withSize(11).font());
    row->addWidget(id, 1);
    row->addWidget(new SettingsIcon(KitIcon::copy, 16, SettingsInk::secondary));
    card->column()->addLayout(row);
    // The label has no text until this observer sets it; no other code here writes it.
    state.identityProvider().observe(id, [id](const IdentityState& identity) {
        // A peer id has no spaces: break it anywhere so that it wraps onto its second line.
        id->setText(wrappableAnywhere(identity.ownId()));
    });
    // The handler keeps a plain address, so the `AppState` must outlive this box; just the card is
    // guarded.
    AppState* s = &state;
    QPointer<QWidget> where(card);
    auto* pressable = new TarvexPressable(
        card, {.onTap =
                   [s, where] {
                       // The id is read from the provider at the time of the tap, not from the
                       // label, whose text has been prepared for wrapping and need not match the
                       // id character for character.
                       QGuiApplication::clipboard()->setText(s->identityProvider().state().ownId());
                       if (where)
                           TarvexToast::show(where, QStringLiteral("Peer ID copied"),
                                             TarvexToastType::success);
                   },
               .cornerRadius = TarvexTheme::applicationTheme().radiusMd,
               .restColor = QColor(0, 0, 0, 0),
               .semanticLabel = QStringLiteral("Copy peer ID")});
    return pressable;
}

}  // namespace

// The switcher is a child of the page and is deleted with it. `_relayRows` has to exist before the
// first `rebuildRelays()`, which therefore comes last.
PhoneNetworkPage::PhoneNetworkPage(AppState& state, QWidget* parent)
    : QWidget(parent), _state(state), _relays(new RelaySwitcher(state, this)) {
    setObjectName(QStringLiteral("phoneNetworkPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _peerBox = phoneNetworkPeerIdBox(state);
    _relayBox = new QWidget();
    _relayRows = new QVBoxLayout(_relayBox);
    _relayRows->setContentsMargins(0, 0, 0, 0);
    _relayRows->setSpacing(4);
    auto* offline = new PhoneSettingsCard();
    offline->column()->addWidget(offlineDeliveryControls(state));
    QWidget* list = phoneSettingsList({phoneSettingsSection(QStringLiteral("Peer ID"), _peerBox),
                                       phoneSettingsSection(QStringLiteral("Network"), _relayBox),
                                       phoneSettingsSection(QStringLiteral("Offline Delivery"), offline),
                                       new GifProxySettingsCard(state), new LinkPreviewSettingsCard(state),
                                       new TurnServerCard(state), new MediaForwarderCard(state),
                                       new GameCatalogueCard()});
    column->addWidget(list);
    // With `this` as context, both the connection and a rebuild still in the queue are dropped
    // when the page is destroyed. Queued rebuilds are not merged: two changes in a row give two,
    // each drawing the state it finds when it runs.
    connect(_relays, &RelaySwitcher::changed, this, [this] {
        // A row's own tap may lead here: its old rows go once their event is over.
        QMetaObject::invokeMethod(
            this, [this] { rebuildRelays(); }, Qt::QueuedConnection);
    });
    rebuildRelays();
}

QWidget* PhoneNetworkPage::relayRow(const QString& relay) const {
    // The search goes through all descendants and gives null for a relay that has no row. The
    // pointer is good until the next rebuild, which replaces the rows.
    return _relayBox->findChild<QWidget*>(QStringLiteral("relay:") + relay);
}

QWidget* PhoneNetworkPage::applyButton() const {
    // Null while the selected relay is the initial one, because `rebuildRelays()` then stops
    // before it makes the button.
    return _relayBox->findChild<QWidget*>(QStringLiteral("relay:applyAndClose"));
}

// Draws everything below the "Network" label from scratch. It removes the very buttons whose
// callbacks ask for it, so those callbacks must queue the call.
void PhoneNetworkPage::rebuildRelays() {
    clearPhoneLayout(_relayRows);
    _relayRows->addWidget(settingsCaption(
        QStringLiteral(
            "Your relay determines your network. Friends on a different relay won't be reachable."),
        11));
    for (const QString& relay : _relays->relays())
        _relayRows->addWidget(phoneNetworkRelayRow(_relays, relay));
    _relayRows->addSpacing(4);
    if (_adding) {
        auto* field = new TarvexTextField({.placeholder = QStringLiteral("relay.example.org"),
                                           .onChanged = [this](const QString& text) { _typed = text; },
                                           .dense = true});
        field->setObjectName(QStringLiteral("newRelayField"));
        // Puts back what was typed so far: a rebuild set off by choosing another relay also
        // replaces this field.
        field->setText(_typed);
        field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* add =
            new TarvexButton(QStringLiteral("Add"), TarvexButtonVariant::filled, [this] { submitRelay(); });
        add->setObjectName(QStringLiteral("relay:addConfirm"));
        auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [this] {
            // `_typed` is left alone, so opening the add row again shows the earlier text.
            _adding = false;
            // Queued because the rebuild removes this Cancel button while its own callback would
            // still be running.
            QMetaObject::invokeMethod(
                this, [this] { rebuildRelays(); }, Qt::QueuedConnection);
        });
        cancel->setObjectName(QStringLiteral("relay:addCancel"));
        _relayRows->addWidget(field);
        _relayRows->addWidget(settingsRow({add, cancel, settingsStretch()}));
    } else {
        auto* open = new TarvexButton(QStringLiteral("Add relay"), TarvexButtonVariant::ghost, [this] {
            _adding = true;
            QMetaObject::invokeMethod(
                this, [this] { rebuildRelays(); }, Qt::QueuedConnection);
        });
        open->setIcon(KitIcon::plus);
        open->setObjectName(QStringLiteral("relay:add"));
        _relayRows->addWidget(settingsRow({open, settingsStretch()}));
    }
    // What follows belongs to a switch not yet applied. Choosing B and then A again, with A the
    // initial relay, ends here and leaves no button or note.
    if (_relays->selected() == _relays->initial()) return;
    _relayRows->addSpacing(8);
    QPointer<RelaySwitcher> relays(_relays);
    auto* apply =
        new TarvexButton(QStringLiteral("Apply & close app"), TarvexButtonVariant::filled, [relays] {
            if (relays) startDetached(relays->applyAndClose(), logs::app(u"Relay could not be applied: "));
        });
    apply->setObjectName(QStringLiteral("relay:applyAndClose"));
    apply->setExpand(true);
    _relayRows->addWidget(apply);
    QLabel* note = settingsCaption(QStringLiteral("App will close. Reopen to connect to the new relay."), 10);
    note->setAlignment(Qt::AlignHCenter);
    note->setObjectName(QStringLiteral("relay:closeNote"));
    _relayRows->addWidget(note);
}

// Empty input returns without a message. In the other two refused cases `_typed` and `_adding`
// stay as they are, so the text can be corrected in place.
void PhoneNetworkPage::submitRelay() {
    switch (relayAddCheck(_typed, _relays->relays())) {
        case RelayAddCheck::empty:
            return;
        case RelayAddCheck::duplicate:
            TarvexToast::show(this, QStringLiteral("Already in list"), TarvexToastType::error);
            return;
        case RelayAddCheck::separator:
            TarvexToast::show(this, QStringLiteral("A relay's name has no commas"), TarvexToastType::error);
            return;
        case RelayAddCheck::ok:
            break;
    }
    // The trimmed copy must be taken before `_typed` is cleared: "  relay.example.org " is added
    // as "relay.example.org".
    const QString relay = _typed.trimmed();
    _typed.clear();
    // Both members are reset before `add()` starts, so a rebuild that follows its change signal
    // finds the add row closed and its text gone. No rebuild is asked for here.
    _adding = false;
    startDetached(_relays->add(relay), logs::app(u"Relay could not be added: "));
}

}  // namespace tarvex

#include "moc_phone_network_page.cpp"
