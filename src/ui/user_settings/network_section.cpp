// The Network category: the saved relays and switching between them (a restart applies the
// switch), the TURN server with the switch that relays every call, the media forwarder, offline
// delivery with its retention, GIF search, link previews, the game catalogue and the call privacy
// switches.

#include <QHBoxLayout>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

#include "bridge/api/network.h"
#include "bridge/api/storage.h"
#include "app/app_lifecycle.h"
#include "app/providers/app_state.h"
#include "app/providers/base/setting_writes.h"
#include "app/providers/network/relay_network_notifier.h"
#include "app/providers/network/turn_server_notifier.h"
#include "game_catalogue_card.h"
#include "gif_search_card.h"
#include "link_preview_card.h"
#include "media_forwarder_card.h"
#include "network_section.h"
#include "section_support.h"
#include "settings_controls.h"
#include "settings_sections.h"
#include "turn_server_card.h"
#include "tarvex/deployment.h"
#include "theme/kit_scale.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "tarvex/log_area.h"

namespace tarvex {

QString defaultRelayDomain() {
    return QString::fromUtf8(deployment::kDefaultRelayDomain.data(),
                             qsizetype(deployment::kDefaultRelayDomain.size()));
}

// A missing setting counts as an empty list, which leaves just the built-in relay. With "d" built
// in, the text "b, a,,b" splits into "b", " a" and "b" and comes out as "d", "b", "a". A built-in
// relay already in the text keeps its place: "b,d" stays "b", "d".
QStringList savedRelaysFrom(const std::optional<std::string>& stored) {
    QStringList relays =
        QString::fromStdString(stored.value_or(std::string())).split(',', Qt::SkipEmptyParts);
    for (QString& relay : relays) relay = relay.trimmed();
    // SkipEmptyParts lets a part made of spaces through; it is empty only after trimming, so it is
    // removed here.
    relays.removeAll(QString());
    if (!relays.contains(defaultRelayDomain())) relays.prepend(defaultRelayDomain());
    relays.removeDuplicates();
    return relays;
}

// With "a" saved, " a " is a duplicate, "a,b" a separator and "b" fine. A comma is refused because
// savedRelaysFrom() would split such an entry in two at the next read.
RelayAddCheck relayAddCheck(const QString& text, const QStringList& saved) {
    const QString relay = text.trimmed();
    if (relay.isEmpty()) return RelayAddCheck::empty;
    if (saved.contains(relay)) return RelayAddCheck::duplicate;
    if (relay.contains(',')) return RelayAddCheck::separator;
    return RelayAddCheck::ok;
}

// Until load() is done the list holds just the built-in relay, while the selection already stands
// on the relay in use. _initial keeps its value from here on, so comparing it with the selection
// tells whether there is something to apply.
RelaySwitcher::RelaySwitcher(AppState& state, QObject* parent)
    : QObject(parent), _state(state), _initial(state.relayDomainProvider().state()) {
    if (_initial.isEmpty()) _initial = defaultRelayDomain();
    _selected = _initial;
    _relays = {defaultRelayDomain()};
    startDetached(load(), logs::app(u"Saved relays could not be read: "));
}

// The switcher can be destroyed while the setting is read. The QPointer is null then, and no
// member is touched after the wait.
QCoro::Task<void> RelaySwitcher::load() {
    QPointer<RelaySwitcher> self(this);
    auto reading = api::loadSetting(std::string(kRelayListKey));
    const std::optional<std::string> stored = co_await reading;
    if (!self) co_return;
    self->_relays = savedRelaysFrom(stored);
    emit self->changed();
}

// Changes the choice in memory only. The relay isn't checked against the list; saveSelection()
// adds it there if it is missing.
void RelaySwitcher::select(const QString& relay) {
    _selected = relay;
    emit changed();
}

// The new list is built as a copy and stored first. If the write throws, the list and the
// selection stay as they were and changed() isn't emitted. The added relay is selected at once:
// with "a" in use, adding "b" leaves "b" ready to apply.
QCoro::Task<bool> RelaySwitcher::add(QString text) {
    QPointer<RelaySwitcher> self(this);
    const QString relay = text.trimmed();
    if (relayAddCheck(relay, _relays) != RelayAddCheck::ok) co_return false;
    QStringList next = _relays;
    next << relay;
    auto saving = saveSettingInOrder(std::string(kRelayListKey), next.join(',').toStdString());
    co_await saving;
    if (!self) co_return false;
    self->_relays = next;
    self->_selected = relay;
    emit self->changed();
    co_return true;
}

// Also does nothing for a relay that isn't in the list. Removing the relay in use moves only the
// selection; kRelayKey and the provider keep the old one until the selection is applied.
QCoro::Task<void> RelaySwitcher::remove(QString relay) {
    QPointer<RelaySwitcher> self(this);
    if (relay == defaultRelayDomain() || !_relays.contains(relay)) co_return;
    QStringList next = _relays;
    next.removeAll(relay);
    auto saving = saveSettingInOrder(std::string(kRelayListKey), next.join(',').toStdString());
    co_await saving;
    if (!self) co_return;
    self->_relays = next;
    if (self->_selected == relay) self->_selected = defaultRelayDomain();
    emit self->changed();
}

// Stores the relay, then the list if the relay is missing from it, and sets the provider last, so
// a write that throws leaves the provider as it was.
QCoro::Task<bool> RelaySwitcher::saveSelection() {
    QPointer<RelaySwitcher> self(this);
    // A copy, because select() can change _selected during the waits, and the key, the list and
    // the provider must get the same relay.
    const QString relay = _selected;
    auto saving = saveSettingInOrder(std::string(kRelayKey), relay.toStdString());
    co_await saving;
    if (!self) co_return false;
    if (!self->_relays.contains(relay)) {
        QStringList next = self->_relays;
        next << relay;
        auto listing = saveSettingInOrder(std::string(kRelayListKey), next.join(',').toStdString());
        co_await listing;
    }
    if (!self) co_return false;
    self->_state.relayDomainProvider().set(relay);
    co_return true;
}

// Nothing restarts when the switcher went during the save or the save threw. No member of the
// object is used after the save, so the rest can run without it.
QCoro::Task<void> RelaySwitcher::apply() {
    auto saving = saveSelection();
    if (!co_await saving) co_return;
    if (restartHook) {
        restartHook();
        co_return;
    }
    co_await AppLifecycle::instance().relaunchApp();
}

// The order matters: the selection has to be stored before the core is told to shut down, and the
// application closes last.
QCoro::Task<void> RelaySwitcher::applyAndClose() {
    auto saving = saveSelection();
    if (!co_await saving) co_return;
    try {
        auto notice = api::notifyShutdown();
        co_await notice;
    } catch (const std::exception& error) {
        logs::app.warning() << "The core's shutdown notice failed:" << error.what();
    }
    // The timer lives in the coroutine's frame and fires once. Awaiting it keeps the event loop
    // running, where a sleep would block the interface.
    QTimer pause;
    pause.setSingleShot(true);
    pause.start(200);
    co_await pause;
    if (closeHook) {
        closeHook();
        co_return;
    }
    co_await AppLifecycle::instance().quitApp();
}

// Both are empty until set, and apply() and applyAndClose() then go on to AppLifecycle. They are
// shared by all switchers, so a hook stays in force until it is cleared.
std::function<void()> RelaySwitcher::restartHook;
std::function<void()> RelaySwitcher::closeHook;

// The tap handler holds a guarded pointer and its own copy of the relay, so a tap after the
// switcher has gone does nothing.
TarvexPressable* relayRemoveControl(RelaySwitcher* relays, const QString& relay, int padding) {
    QPointer<RelaySwitcher> ref(relays);
    auto* remove = new TarvexPressable(new SettingsIcon(KitIcon::close, 14),
                                       {.onTap =
                                            [ref, relay] {
                                                if (ref)
                                                    startDetached(ref->remove(relay),
                                                                  logs::app(u"Relay could not be removed: "));
                                            },
                                        .cornerRadius = 4,
                                        .padding = QMargins(padding, padding, padding, padding),
                                        .semanticLabel = QStringLiteral("Remove relay")});
    remove->setObjectName(QStringLiteral("removeRelay:") + relay);
    remove->setAccessibleName(QStringLiteral("Remove relay"));
    return remove;
}

namespace {

// One saved relay: the marker, the domain ("No relay" for the default of a build that runs no
// relay), "In use" on the one this run uses, and a remove control on the ones the user added.
QWidget* relayRow(RelaySwitcher* relays, const QString& relay) {
    const bool none = !relayIsSet(relay);
    // The check mark follows the selection, "In use" the relay of this run. With "a" in use and
    // "b" picked, "b" has the mark and "a" the caption.
    const bool selected = relay == relays->selected();
    auto* content = new QWidget();
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new SettingsIcon(selected ? KitIcon::check : KitIcon::emptyCircle, 16,
                                    selected ? SettingsInk::accent : SettingsInk::secondary));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    auto* name = new SettingsText(none ? QStringLiteral("No relay") : relay, 13, SettingsInk::primary,
                                  selected ? 600 : 400, false);
    name->setObjectName(QStringLiteral("relayName:") + relay);
    texts->addWidget(name);
    QString caption = none ? QStringLiteral("This computer and your local network only") : QString();
    if (relay == relays->initial())
        caption = caption.isEmpty() ? QStringLiteral("In use") : QStringLiteral("In use · ") + caption;
    if (!caption.isEmpty()) {
        QLabel* line = settingsCaption(caption, 11);
        line->setObjectName(QStringLiteral("relayCaption:") + relay);
        texts->addWidget(line);
    }
    row->addLayout(texts, 1);
    if (relay != defaultRelayDomain()) row->addWidget(relayRemoveControl(relays, relay, 2));
    QPointer<RelaySwitcher> ref(relays);
    auto* pressable = new TarvexPressable(
        content, {.onTap =
                      [ref, relay] {
                          if (ref) ref->select(relay);
                      },
                  .cornerRadius = 8,
                  .restColor = selected ? std::optional<QColor>(QColor(0, 0, 0, 0)) : std::nullopt,
                  .padding = QMargins(10, 8, 10, 8),
                  .semanticLabel = relay});
    pressable->setObjectName(QStringLiteral("relay:") + relay);
    return pressable;
}

// The captions are built once; the rows below them are rebuilt from the switcher, _adding and
// _buffer. The switcher is the card's child and goes with it.
class RelayCard : public SettingsCard {
  public:
    explicit RelayCard(AppState& state) : SettingsCard(QStringLiteral("Relay")) {
        _relays = new RelaySwitcher(state, this);
        add(settingsCaption(QStringLiteral("Your relay determines your network. Friends and servers on a "
                                           "different relay won't be reachable."),
                            11));
        if (!relayIsSet(_relays->initial())) {
            addGap(6);
            QLabel* none = settingsCaption(noRelayText() + QStringLiteral(". ") + noRelayAdvice(), 11);
            none->setObjectName(QStringLiteral("noRelayAdvice"));
            add(none);
        }
        addGap(8);
        _rows = new QWidget();
        new QVBoxLayout(_rows);
        _rows->layout()->setContentsMargins(0, 0, 0, 0);
        add(_rows);
        // Connected before the first rebuild(), which shows the rows known so far; the saved list
        // comes later through changed().
        connect(_relays, &RelaySwitcher::changed, this, [this] { rebuild(); });
        rebuild();
    }

  private:
    // Replaces all rows. Old widgets go through deleteLater() because a rebuild can start inside
    // the tap handler of one of them: a tap on a row calls select(), which emits changed() at
    // once.
    void rebuild() {
        QLayout* rows = _rows->layout();
        while (QLayoutItem* item = rows->takeAt(0)) {
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
        for (const QString& relay : _relays->relays()) rows->addWidget(relayRow(_relays, relay));
        if (_adding) {
            auto* field = new TarvexTextField({.placeholder = QStringLiteral("relay.example.org"),
                                               .onChanged = [this](const QString& text) { _buffer = text; },
                                               .dense = true,
                                               .autofocus = true});
            field->setObjectName(QStringLiteral("newRelayField"));
            // Selecting another row while the user types also makes a new field; its text comes
            // back from _buffer, which onChanged keeps up to date.
            field->setText(_buffer);
            QPointer<TarvexTextField> fieldRef(field);
            auto* addButton =
                new TarvexButton(QStringLiteral("Add"), TarvexButtonVariant::filled, [this, fieldRef] {
                    if (!fieldRef) return;
                    _buffer = fieldRef->text();
                    startDetached(submit(_buffer), logs::app(u"Relay could not be added: "));
                });
            addButton->setObjectName(QStringLiteral("relay:addConfirm"));
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [this] {
                _buffer.clear();
                _adding = false;
                deferRebuild();
            });
            rows->addWidget(settingsRow({field, addButton, cancel}));
            field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        } else {
            auto* addRelay =
                new TarvexButton(QStringLiteral("Add relay"), TarvexButtonVariant::ghost, [this] {
                    _adding = true;
                    deferRebuild();
                });
            addRelay->setObjectName(QStringLiteral("relay:add"));
            rows->addWidget(addRelay);
        }
        // With "a" in use, picking "b" brings the button and going back to "a" takes it away.
        if (_relays->selected() != _relays->initial()) {
            auto* apply = new TarvexButton(
                QStringLiteral("Apply & restart"), TarvexButtonVariant::filled,
                [this] { startDetached(_relays->apply(), logs::app(u"Relay could not be applied: ")); });
            apply->setObjectName(QStringLiteral("relay:apply"));
            apply->setExpand(true);
            rows->addWidget(apply);
        }
    }

    // Queued, so the button's press handler returns before the rebuild replaces that button. The
    // card is the context object, so a call still waiting is dropped when the card is destroyed.
    void deferRebuild() {
        QMetaObject::invokeMethod(
            this, [this] { rebuild(); }, Qt::QueuedConnection);
    }

    // A refused relay leaves the field open with its text. On success add() emits changed() while
    // _adding is still true, which draws the field once more; the rebuild after the reset closes
    // it.
    QCoro::Task<void> submit(QString text) {
        QPointer<RelayCard> self(this);
        const bool added = co_await _relays->add(text);
        if (!self || !added) co_return;
        self->_buffer.clear();
        self->_adding = false;
        self->rebuild();
    }

    RelaySwitcher* _relays;
    QWidget* _rows;
    bool _adding = false;
    QString _buffer;
};

}  // namespace

QWidget* alwaysRelayCallsToggle(AppState& state) {
    AppState* s = &state;
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* row = new SettingsToggleRow(
        KitIcon::shield, QStringLiteral("Always relay calls"),
        QStringLiteral(
            "Routes calls, video, screen share and file transfers through your TURN server so other "
            "participants never see your IP address (Share transfers are not relayed). May reduce quality "
            "and increase latency. "
            "Applies to calls started afterwards."),
        state.alwaysRelayCallsProvider().state(),
        [s](bool on) { applySetting(s->alwaysRelayCallsProvider().setEnabled(on)); });
    column->addWidget(row);
    // Relayed only, with no relay to go through, nothing connects: said here, not left to fail.
    QLabel* noTurn = settingsCaption(relayWithoutTurnServerText(), 11, SettingsInk::warning);
    noTurn->setObjectName(QStringLiteral("alwaysRelay:noTurnServer"));
    column->addWidget(noTurn);
    // The warning needs the switch on, the TURN state loaded and no server named. Before loading
    // is done it stays hidden, as a server may still turn up. Either provider can change the
    // outcome, so both observers run this.
    const auto follow = [s, row, noTurn] {
        const bool on = s->alwaysRelayCallsProvider().state();
        const TurnServerState& turn = s->turnServerProvider().state();
        row->setValue(on);
        noTurn->setVisible(on && turn.loaded && !turn.named());
    };
    state.alwaysRelayCallsProvider().observe(row, [follow](bool) { follow(); });
    state.turnServerProvider().observe(row, [follow](const TurnServerState&) { follow(); });
    return box;
}

// The switch also takes its value from the provider, so it follows a change made elsewhere, such
// as in the security section's copy. The callbacks keep a plain pointer to state, which has to
// outlive the row.
QWidget* peerForwardingToggle(AppState& state) {
    AppState* s = &state;
    auto* row = new SettingsToggleRow(
        KitIcon::screenShare, QStringLiteral("Peer media forwarding"),
        QStringLiteral(
            "While you watch a screen share, help carry it to viewers who can't connect directly, instead of "
            "routing them through the relay server. Streams stay end-to-end encrypted; helping costs some "
            "upload bandwidth. Desktop only."),
        state.peerForwardingProvider().state(),
        [s](bool on) { applySetting(s->peerForwardingProvider().setEnabled(on)); });
    state.peerForwardingProvider().observe(row, [row](bool on) { row->setValue(on); });
    return row;
}

// The switch's observer shows or hides the retention choice and its caption together and leaves
// the chosen days alone. The numbers 1, 3 and 7 go to setDays() as they are.
QWidget* offlineDeliveryControls(AppState& state) {
    AppState* s = &state;
    auto* inbox = new SettingsToggleRow(
        KitIcon::network, QStringLiteral("Hold my messages while I'm offline"),
        QStringLiteral(
            "Messages and file cards sent TO YOU while you're offline wait on the relay, encrypted, and "
            "arrive "
            "when you come back, even if the sender has gone offline by then. This only affects what you "
            "receive; senders don't need it enabled. The relay can't read any of it."),
        state.offlineInboxProvider().state(),
        [s](bool on) { applySetting(s->offlineInboxProvider().setEnabled(on)); });
    auto* retention = TriStateSegment::of<int>(
        state.offlineInboxRetentionProvider().state(),
        {{1, QStringLiteral("1 day")}, {3, QStringLiteral("3 days")}, {7, QStringLiteral("7 days")}},
        [s](int days) { applySetting(s->offlineInboxRetentionProvider().setDays(days)); });
    retention->setObjectName(QStringLiteral("segment:retention"));
    auto* keepFor = settingsCaption(QStringLiteral("Keep messages for"), 11);
    state.offlineInboxProvider().observe(inbox, [inbox, retention, keepFor](bool on) {
        inbox->setValue(on);
        retention->setVisible(on);
        keepFor->setVisible(on);
    });
    state.offlineInboxRetentionProvider().observe(retention,
                                                  [retention](int days) { retention->setValue(days); });
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(inbox);
    column->addSpacing(12);
    column->addWidget(keepFor);
    column->addWidget(retention);
    return box;
}

// offlineDeliveryControls() returns its controls without a card, so they get one here. The list
// order is the order handed to settingsCardList().
QWidget* buildNetworkSection(AppState& state) {
    auto* offline = new SettingsCard(QStringLiteral("Offline Delivery"), {offlineDeliveryControls(state)});
    return settingsCardList({new RelayCard(state), new TurnServerCard(state), new MediaForwarderCard(state),
                             offline, new GifProxySettingsCard(state), new LinkPreviewSettingsCard(state),
                             new GameCatalogueCard()});
}

}  // namespace tarvex

#include "moc_network_section.cpp"
