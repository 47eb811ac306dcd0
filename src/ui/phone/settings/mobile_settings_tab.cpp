/*
 * Shows the profile card, the topic tiles and live cards for the user's stats and the relay, and
 * pushes a settings page when a tile is tapped. State holders signal a change, and the matching
 * refresh method reads the current state again and rebuilds its part. The relay holders are
 * watched only while this tab is the shown one; followTab keeps each watch paired with one
 * unwatch, and the destructor gives back a watch still held. The DM count is read in the
 * background and numbered, so that an outdated answer is dropped.
 */
#include "ui/phone/settings/mobile_settings_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include "app/detached_task.h"
#include "app/providers/app_state.h"
#include "app/providers/network/relay_bandwidth_notifier.h"
#include "app/providers/network/relay_network_notifier.h"
#include "app/providers/people/people_holders.h"
#include "ui/common/dashboards/network_figures.h"
#include "ui/common/dashboards/status_views.h"
#include "ui/common/people/person_marks.h"
#include "theme/theme_ink.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/phone/mobile_route.h"
#include "ui/phone/mobile_shell.h"
#include "ui/phone/phone_parts.h"
#include "ui/phone/settings/mobile_settings_pages.h"
#include "ui/phone/settings/phone_settings_parts.h"
#include "ui/phone/settings/settings_sub_page.h"
#include "ui/user_settings/settings_controls.h"

namespace tarvex {

namespace {

// The value of mobileTabProvider at which this tab is shown. It must match the tab's place in the
// phone shell, or the relay would be watched under the wrong tab.
constexpr int kSettingsTabIndex = 3;

QWidget* phoneSettingsTabDivider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    // A plain widget paints its palette's Window colour only with this switched on; without it the
    // line would be invisible.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, withAlpha(TarvexTheme::of(parent).textSecondary, 0.5));
    line->setPalette(palette);
    return line;
}

// Icon, title and subtitle and a chevron on one pressable surface.
TarvexPressable* phoneSettingsTile(QWidget* leading, QLabel* title, QLabel* subtitle,
                                   std::function<void()> onTap, const QString& spoken) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(leading);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // An explicit minimum overrides the label's own size hint, so a long text can shrink in a
    // narrow window instead of widening the whole tile.
    title->setMinimumWidth(1);
    subtitle->setMinimumWidth(1);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    row->addWidget(new SettingsIcon(KitIcon::chevronRight, 16, SettingsInk::secondary));
    return new TarvexPressable(content, {.onTap = std::move(onTap),
                                         .cornerRadius = theme.radiusLg,
                                         .restColor = theme.surface,
                                         .padding = QMargins(12, 10, 12, 10),
                                         .semanticLabel = spoken});
}

QWidget* phoneStatRow(const QString& label, const QString& value, const ThemeInk& valueColor) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(phoneLabel(label, TarvexTypography::bodySmall(), &TarvexTheme::textSecondary, row));
    line->addStretch(1);
    QLabel* shown = phoneLabel(value, TarvexTypography::bodySmall().withWeight(600), valueColor, row);
    // The label text is part of the object name, and statValue searches by it: "Friends" is found
    // as "mobileStat:Friends". Changing a row's label therefore changes how it is looked up.
    shown->setObjectName(QStringLiteral("mobileStat:") + label);
    line->addWidget(shown);
    return row;
}

// Empties a column from index `keep` on. With a title and four rows and keep = 1, it takes index 1
// four times, because the later items move down after each removal.
void phoneClearColumn(QVBoxLayout* column, int keep) {
    while (column->count() > keep) {
        QLayoutItem* item = column->takeAt(keep);
        // The layout item does not own its widget, so both are deleted. The widget goes at once
        // rather than through deleteLater, so a search by object name cannot find an old row
        // beside its replacement.
        if (QWidget* w = item->widget()) delete w;
        delete item;
    }
}

}  // namespace

MobileSettingsTab::MobileSettingsTab(AppState& state, ShellNavigator* navigator, QWidget* parent)
    : QWidget(parent), _state(state), _navigator(navigator) {
    setObjectName(QStringLiteral("mobileSettingsContent"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addWidget(
        phoneLabel(QStringLiteral("Settings"), TarvexTypography::heading(), &TarvexTheme::textPrimary, body));

    _avatarSlot = new QWidget;
    _avatarSlot->setFixedSize(48, 48);
    // Passing the slot to the constructor installs the layout on it, which is why it is reached
    // through layout() from here on. refreshProfile swaps the avatar inside it.
    new QVBoxLayout(_avatarSlot);
    _avatarSlot->layout()->setContentsMargins(0, 0, 0, 0);
    _name = phoneElidedLabel(QStringLiteral("Profile"), TarvexTypography::subheading(),
                             &TarvexTheme::textPrimary);
    _name->setObjectName(QStringLiteral("mobileProfileName"));
    _profileCard = phoneSettingsTile(
        _avatarSlot, _name,
        phoneElidedLabel(QStringLiteral("Name, status, avatar & banner"), TarvexTypography::bodySmall(),
                         &TarvexTheme::textSecondary),
        [this] { openPage(QStringLiteral("profile")); }, QStringLiteral("Profile"));
    _profileCard->setObjectName(QStringLiteral("mobileSettingsTile:profile"));
    column->addWidget(_profileCard);
    column->addWidget(phoneSettingsTabDivider(body));

    auto* tiles = new QVBoxLayout;
    tiles->setSpacing(8);
    for (const MobileSettingsTile& tile : mobileSettingsTiles()) {
        // The tap callback runs long after this loop, so it captures its own copy of the key.
        const QString key = tile.key;
        TarvexPressable* pressable = phoneSettingsTile(
            new PhoneTileIcon(tile.icon),
            phoneElidedLabel(tile.title, TarvexTypography::body().withWeight(600), &TarvexTheme::textPrimary),
            phoneElidedLabel(tile.subtitle, TarvexTypography::bodySmall(), &TarvexTheme::textSecondary),
            [this, key] { openPage(key); }, tile.title);
        pressable->setObjectName(QStringLiteral("mobileSettingsTile:") + key);
        tiles->addWidget(pressable);
    }
    column->addLayout(tiles);
    column->addWidget(phoneSettingsTabDivider(body));

    column->addWidget(new HomeStatusCard(state, body));
    auto* stats = new PhoneSettingsCard(body);
    _statsCard = stats;
    _stats = stats->column();
    // The title must stay the first item of the column: refreshStats clears everything from index
    // 1 on. The relay card below follows the same rule.
    _stats->addWidget(phoneLabel(QStringLiteral("Your Stats"), TarvexTypography::body().withWeight(600),
                                 &TarvexTheme::textPrimary, stats));
    column->addWidget(stats);
    auto* relay = new PhoneSettingsCard(body);
    _relayCard = relay;
    _relayCard->setObjectName(QStringLiteral("mobileRelayCard"));
    _relay = relay->column();
    _relay->addWidget(phoneLabel(QStringLiteral("Relay Server"), TarvexTypography::body().withWeight(600),
                                 &TarvexTheme::textPrimary, relay));
    column->addWidget(relay);

    auto* onlineRow = new QWidget(body);
    auto* online = new QHBoxLayout(onlineRow);
    online->setContentsMargins(4, 0, 4, 0);
    online->setSpacing(8);
    online->addWidget(new SettingsIcon(KitIcon::people, 14, SettingsInk::secondary));
    online->addWidget(phoneLabel(QStringLiteral("Online"), TarvexTypography::caption(),
                                 &TarvexTheme::textSecondary, onlineRow));
    QWidget* rule = borderRule(onlineRow);
    rule->setFixedHeight(1);
    online->addWidget(rule, 1, Qt::AlignVCenter);
    _online = phoneLabel(QStringLiteral("0"), TarvexTypography::body().withWeight(600),
                         &TarvexTheme::textPrimary, onlineRow);
    _online->setObjectName(QStringLiteral("mobileOnlineCount"));
    online->addWidget(_online);
    column->addWidget(onlineRow);
    column->addStretch(1);
    outer->addWidget(settingsCardList({body}));

    // The identity holder is in this list and in the next one, since a new own id can change both
    // the name and the figures.
    for (StateHolder* holder :
         std::initializer_list<StateHolder*>{&state.identityProvider(), &state.profileProvider()})
        connect(holder, &StateHolder::changed, this, &MobileSettingsTab::refreshProfile);
    for (StateHolder* holder : std::initializer_list<StateHolder*>{
             &state.sortedFriendsProvider(), &state.serverListProvider(), &deviceLinkProvider(state),
             &state.peersProvider(), &state.identityProvider()})
        connect(holder, &StateHolder::changed, this, &MobileSettingsTab::refreshStats);
    // A DM change restarts the count rather than only redrawing the stats, because the number
    // comes from storage and not from a holder's state.
    connect(&state.lastDmMessageProvider(), &StateHolder::changed, this, &MobileSettingsTab::countDmMessages);
    for (StateHolder* holder :
         std::initializer_list<StateHolder*>{&state.relayNetworkProvider(), &relayBandwidthProvider(state)})
        connect(holder, &StateHolder::changed, this, &MobileSettingsTab::refreshRelay);
    mobileTabProvider().observe(this, [this](int index) { followTab(index); });
    // The signals report only later changes, so the first drawing is done by hand. countDmMessages
    // calls refreshStats itself, and followTab starts the watch if this tab is already the shown
    // one.
    refreshProfile();
    countDmMessages();
    followTab(mobileTabProvider().state());
}

MobileSettingsTab::~MobileSettingsTab() {
    // An index of -1 matches no tab, so a running watch is released, and the relay card is not
    // redrawn during destruction.
    followTab(-1);
}

TarvexPressable* MobileSettingsTab::tile(const QString& key) const {
    return findChild<TarvexPressable*>(QStringLiteral("mobileSettingsTile:") + key);
}

// The returned label lives only until the next refreshStats, which deletes the rows and makes new
// ones; look it up again instead of keeping the pointer. Null if there is no such row.
QLabel* MobileSettingsTab::statValue(const QString& label) const {
    return findChild<QLabel*>(QStringLiteral("mobileStat:") + label);
}

void MobileSettingsTab::openPage(const QString& key) {
    // The pages go on the stack of the phone shell this tab is shown in.
    MobileShell* shell = nullptr;
    // The shell is searched at the time of the tap, so the tab may be placed in its parents after
    // construction. Outside a phone shell the tap does nothing.
    for (QWidget* up = parentWidget(); up && !shell; up = up->parentWidget())
        shell = qobject_cast<MobileShell*>(up);
    if (shell) pushMobileSettingsPage(*shell->navigator(), _state, _navigator, key);
}

void pushMobileSettingsPage(MobileNavigator& pages, AppState& state, ShellNavigator* navigator,
                            const QString& key) {
    // The route's builder holds copies: a pointer to the state, which must outlive the route, and
    // a guarded pointer to the navigator, so that the back control does nothing once the navigator
    // is gone.
    AppState* app = &state;
    QPointer<MobileNavigator> guard(&pages);
    pages.push(tarvexMobileRoute(
        [app, navigator, key, guard]() -> QWidget* {
            QWidget* page = buildMobileSettingsPage(key, *app, navigator);
            // The builder gives null for an unknown key or for the profile without an own id; the
            // sub page then frames an empty widget, still with its back control.
            if (!page) page = new QWidget;
            return new SettingsSubPage(mobileSettingsPageTitle(key), page, [guard] {
                if (guard) guard->pop();
            });
        },
        mobileSettingsRouteName(key)));
}

QString mobileSettingsRouteName(const QString& key) {
    return QStringLiteral("mobile-settings-") + key;
}

void MobileSettingsTab::refreshProfile() {
    const QString own = _state.identityProvider().state().ownId();
    const QString name = own.isEmpty() ? QString() : _state.peerDirectory().displayNameFor(own);
    _name->setFullText(name.isEmpty() ? QStringLiteral("Profile") : name);
    // Skips rebuilding the avatar when neither id nor name changed. The line break keeps the two
    // apart: "ab" with "c" and "a" with "bc" would otherwise give the same text. The count check
    // makes sure that an empty slot is filled.
    if (_avatarFor == own + '\n' + name && _avatarSlot->layout()->count() > 0) return;
    _avatarFor = own + '\n' + name;
    while (QLayoutItem* item = _avatarSlot->layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QWidget* face = nullptr;
    if (own.isEmpty()) {
        face = new QWidget;
        face->setAttribute(Qt::WA_StyledBackground);
        setThemeStyleSheet(face, [](const TarvexTheme& t) {
            // A radius of 24 is half of the slot's 48 pixels, so the placeholder is a circle.
            return QStringLiteral("background: %1; border-radius: 24px;").arg(t.surfaceAlt.name());
        });
    } else {
        face = new TarvexAvatar(avatarOptions(own, 48, name));
    }
    face->setObjectName(QStringLiteral("mobileProfileAvatar"));
    _avatarSlot->layout()->addWidget(face);
}

void MobileSettingsTab::countDmMessages() {
    // "…" while a count runs; only the latest count is shown.
    _dmMessages.reset();
    // Each count gets a higher number. If count 2 starts while count 1 is still waiting, the
    // answer of count 1 finds 2 in the member and is dropped, whichever finishes first.
    const int generation = ++_dmCountGeneration;
    refreshStats();
    QPointer<MobileSettingsTab> self(this);
    // The lambda is a coroutine without captures on purpose: captures would die with this
    // temporary lambda at the end of the statement, while parameters are copied into the coroutine
    // and survive its wait.
    startDetached([](QPointer<MobileSettingsTab> self, int generation) -> QCoro::Task<void> {
        const quint32 count = co_await storedDmMessageCount();
        // The pointer must be tested before the member behind it is read, as the tab may have been
        // deleted during the wait.
        if (!self || self->_dmCountGeneration != generation) co_return;
        self->_dmMessages = count;
        self->refreshStats();
    }(self, generation));
}

void MobileSettingsTab::refreshStats() {
    phoneClearColumn(_stats, 1);
    _stats->addWidget(phoneStatRow(QStringLiteral("Friends"),
                                   QString::number(_state.sortedFriendsProvider().state().size()),
                                   &TarvexTheme::textPrimary));
    _stats->addWidget(phoneStatRow(QStringLiteral("Servers"),
                                   QString::number(_state.serverListProvider().state().servers.size()),
                                   &TarvexTheme::textPrimary));
    _stats->addWidget(phoneStatRow(QStringLiteral("DM messages"),
                                   _dmMessages ? QString::number(*_dmMessages) : QStringLiteral("\u2026"),
                                   &TarvexTheme::textPrimary));
    const auto [online, total] = ownDeviceCounts(_state);
    // One device or none is neutral, since there is nothing to compare. Beyond that, 2 of 2 online
    // is success and 1 of 3 is warning.
    const ThemeSlot colour = total <= 1        ? &TarvexTheme::textPrimary
                             : online == total ? &TarvexTheme::success
                                               : &TarvexTheme::warning;
    _stats->addWidget(phoneStatRow(QStringLiteral("Devices"), devicesCountText(online, total), colour));
}

void MobileSettingsTab::followTab(int index) {
    const bool watch = index == kSettingsTabIndex;
    // Only a real change goes on, so watches never pile up: going from tab 3 to 1 unwatches once,
    // and from 1 to 2 does nothing.
    if (watch == _watching) return;
    // Set before the watch calls, because refreshRelay reads it and may run as soon as a holder
    // signals a change.
    _watching = watch;
    if (watch) {
        _state.relayNetworkProvider().watch();
        relayBandwidthProvider(_state).watch();
    } else {
        _state.relayNetworkProvider().unwatch();
        relayBandwidthProvider(_state).unwatch();
    }
    if (index >= 0) refreshRelay();
}

void MobileSettingsTab::refreshRelay() {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    // While another tab is shown the card keeps the zero figures and asks for nothing.
    const RelayStats stats = _watching ? _state.relayNetworkProvider().state().stats : RelayStats{};
    const RelayBandwidth budget = _watching ? relayBandwidthProvider(_state).state() : RelayBandwidth{};
    // Keeps the title and builds the meters anew, so the budget meter disappears when there are no
    // options for it.
    phoneClearColumn(_relay, 1);
    addRelayMeters(_relay, stats);
    // The options are moved out of the optional, so they must not be read again after the meter is
    // made.
    if (std::optional<DailyUsageMeter::Options> options = relayBudgetMeterOptions(budget, theme)) {
        auto* meter = new DailyUsageMeter(std::move(*options));
        meter->setObjectName(QStringLiteral("mobileRelayBudget"));
        _relay->addWidget(meter);
    }
    _online->setText(QString::number(stats.onlineUsers));
}

// Appends two meters without clearing the column; a caller that refreshes has to empty it first,
// as refreshRelay does.
void addRelayMeters(QVBoxLayout* column, const RelayStats& stats) {
    column->addWidget(new DailyUsageMeter({.label = QStringLiteral("RAM"),
                                           .usageText = stats.memLabel(),
                                           .fraction = stats.memUsagePercent()}));
    column->addWidget(new DailyUsageMeter({.label = QStringLiteral("Bandwidth"),
                                           .usageText = stats.bandwidthLabel(),
                                           .fraction = stats.bandwidthUsagePercent()}));
}

RelayStats phoneRelayFigures(AppState& state) {
    // The same rule as in refreshRelay, but judged by the shown tab itself, so it works without a
    // MobileSettingsTab at hand. It starts no watch of its own.
    return mobileTabProvider().state() == kSettingsTabIndex ? state.relayNetworkProvider().state().stats
                                                            : RelayStats{};
}

}  // namespace tarvex

#include "moc_mobile_settings_tab.cpp"
