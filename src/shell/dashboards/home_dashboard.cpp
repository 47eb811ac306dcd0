/*
 * Lays out the home screen in three columns: the user's profile and counts, the recent
 * conversations, and the state of the network. State holders drive it: a change signal calls the
 * refresh method of the part concerned, which clears its slot and fills it from the holders'
 * current state. The functions without widgets at the top decide column widths, friend groups and
 * progress wording. Work that has to wait runs in detached coroutines that test a QPointer before
 * they touch a widget. The network column starts two watches when built and ends them when
 * destroyed.
 */
#include "shell/dashboards/home_dashboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "bridge/api/storage.h"
#include "bridge/api/twitch.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "app/providers/network/relay_bandwidth_notifier.h"
#include "app/providers/network/relay_network_notifier.h"
#include "app/providers/people/people_holders.h"
#include "ui/common/frame/dialog_parts.h"
#include "ui/common/frame/shell_glyph.h"
#include "shell/dashboards/news_panel.h"
#include "ui/common/people/person_marks.h"
#include "ui/common/shell_rules.h"
#include "ui/common/dashboards/status_views.h"
#include "theme/theme_ink.h"
#include "theme/tarvex_theme.h"
#include "ui/common/people/twitch_chip.h"
#include "theme/tarvex_typography.h"
#include "ui/components/elided_label.h"
#include "ui/components/context_menu_target.h"
#include "ui/components/overlay_anchor.h"
#include "ui/components/status_dot.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_spinner.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "ui/routes/screen_registry.h"
#include "ui/routes/shell_navigator.h"
#include "ui/settings/admin_parts.h"
#include "ui/components/tarvex_ui_scale.h"

namespace tarvex {

// Gives the widths of the left and right columns for a dashboard w wide; the second is empty when
// there is no room for a right column. An infinite or undefined width gets the full sizes.
std::pair<double, std::optional<double>> dashboardColumnWidths(double w) {
    if (!std::isfinite(w)) return {240, 260};
    // Below 720 the right column goes. The left one keeps 240 down to a width of 521 and then
    // gives way: 400 leaves it 119, and from 281 downwards it has 0.
    if (w < 720) return {std::clamp(240.0, 0.0, std::max(0.0, w - 281)), std::nullopt};
    if (w < 814) {
        // Both side columns shrink by the same factor. At 720 the quotient 0.812 is raised to
        // 0.85, giving 204 and 221; the floor holds up to 739, and at 814 the factor reaches 1, so
        // the step to the full sizes makes no jump.
        const double s = std::clamp((w - 314) / 500, 0.85, 1.0);
        return {240 * s, 260 * s};
    }
    return {240, 260};
}

// Puts each entry of friendIds into exactly one group and keeps their order within it. Encrypted
// comes before in progress, and in progress before offline. Peer ids are turned into identities
// with identityOf before they are compared, so a friend is recognised through any peer that maps
// to its id.
FriendGroups groupFriends(const std::vector<QString>& friendIds, const std::set<QString>& encryptedPeers,
                          const std::map<QString, PeerConnectionStatus>& statuses,
                          const std::set<QString>& onlineIdentities,
                          const std::function<QString(const QString&)>& identityOf) {
    FriendGroups groups;
    for (const QString& id : friendIds) {
        if (std::any_of(encryptedPeers.begin(), encryptedPeers.end(),
                        [&](const QString& peer) { return identityOf(peer) == id; })) {
            groups.encrypted.push_back(id);
            continue;
        }
        // A connected device ends the search; a later key exchange replaces an earlier one.
        std::optional<PeerConnectionStatus> taken;
        for (const auto& [peer, status] : statuses) {
            if (identityOf(peer) != id) continue;
            if (status.stage == PeerConnectionStage::connected) {
                taken = status;
                break;
            }
            // Other stages leave the search as it was, so a friend whose peers are all in other
            // stages counts as offline unless the next test finds it online.
            if (status.stage == PeerConnectionStage::keyExchange) taken = status;
        }
        // A friend who is online without a usable status is listed as exchanging keys, under the
        // friend's own id and without a detail, which connectionProgressText words as
        // "Encrypting...".
        if (!taken && onlineIdentities.count(id))
            taken = PeerConnectionStatus{id, PeerConnectionStage::keyExchange, std::nullopt};
        if (taken)
            groups.inProgress.push_back(*taken);
        else
            groups.offline.push_back(id);
    }
    return groups;
}

// The connected stage decides before the detail is looked at. An empty detail equals neither
// string, so a missing or unknown one ends at the general wording in the last line.
QString connectionProgressText(const PeerConnectionStatus& status) {
    if (status.stage == PeerConnectionStage::connected) return QStringLiteral("Connected");
    if (status.detail == QStringLiteral("key_request_sent")) return QStringLiteral("Requesting keys...");
    if (status.detail == QStringLiteral("session_created")) return QStringLiteral("Session created");
    return QStringLiteral("Encrypting...");
}

namespace {

QLabel* sectionLabel(const QString& text) {
    QLabel* label = textLabel(text, 10, TarvexTheme::applicationTheme().textSecondary, 600);
    QFont font = label->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    label->setFont(font);
    return label;
}

// Only 1 takes the singular: 0 gives "0 friends".
QString plural(int n, const QString& one, const QString& many) {
    return QString::number(n) + " " + (n == 1 ? one : many);
}

// Units step by 1024 and end at MB: 1536 gives "1.5 KB", and 5 GB would read "5120.0 MB".
QString sizeText(qint64 bytes) {
    if (bytes < 1024) return QString::number(bytes) + " B";
    if (bytes < 1024 * 1024) return QString::number(bytes / 1024.0, 'f', 1) + " KB";
    return QString::number(bytes / (1024.0 * 1024.0), 'f', 1) + " MB";
}

// An icon, a label, a flexible space and the value, as the counts card (icon and label in
// `labelColor`, the value in its own colour) and the network column's counters (all three in the
// row's colour) show them. The icon is a line glyph, so that it keeps the theme's colour where a
// text symbol would be drawn from the colour emoji font.
QWidget* statRow(ShellGlyph icon, const QString& label, const QString& value, const QColor& labelColor,
                 const QColor& valueColor, const QString& name) {
    QLabel* valueLabel = textLabel(value, 12, valueColor, 600);
    valueLabel->setObjectName(name);
    return adminRow(
        {new ShellGlyphView(icon, 13, labelColor), textLabel(label, 12, labelColor), nullptr, valueLabel}, 6);
}

// The linked streaming account's user name, asked once per run.
std::optional<QString>& linkedTwitchName() {
    // Holds three states: no value while no answer has come, an empty string for an answer without
    // an account, and otherwise the name. Being static, it serves dashboards built later in the
    // same run.
    static std::optional<QString> name;
    return name;
}

QWidget* vline() {
    auto* line = new QWidget;
    line->setFixedWidth(1);
    setThemeStyleSheet(
        line, [](const TarvexTheme& t) { return QStringLiteral("background: %1;").arg(cssColor(t.border)); });
    return line;
}

}  // namespace

// ---- network column ----

NetworkColumn::NetworkColumn(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    // The lasting widgets are built once here, with empty texts where refresh() supplies the
    // words. refresh() uses nearly all of these members, so its first call has to stay at the end.
    setObjectName(QStringLiteral("networkColumn"));
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(textLabel(QStringLiteral("Network"), 16, theme.textPrimary, 600));
    // Only a slot for the dot: refresh() puts a new StatusDot into it each time.
    _summaryDot = new QWidget(this);
    auto* dotSlot = new QVBoxLayout(_summaryDot);
    dotSlot->setContentsMargins(0, 4, 0, 0);
    _summary = textLabel(QString(), 13, theme.textPrimary, 600);
    _summary->setObjectName(QStringLiteral("networkSummary"));
    _reachable = textLabel(QString(), 12, theme.textSecondary);
    _reachable->setObjectName(QStringLiteral("friendsReachable"));
    auto* summaryText = new QWidget(this);
    auto* summaryLines = new QVBoxLayout(summaryText);
    summaryLines->setContentsMargins(0, 0, 0, 0);
    summaryLines->setSpacing(2);
    summaryLines->addWidget(_summary);
    summaryLines->addWidget(_reachable);
    QWidget* summaryRow = adminRow({_summaryDot, summaryText, nullptr}, 8);
    // The text beside the dot has two lines. Top alignment together with the slot's 4 px margin
    // keeps the dot next to the first one instead of between them.
    qobject_cast<QHBoxLayout*>(summaryRow->layout())->setAlignment(_summaryDot, Qt::AlignTop);
    column->addWidget(summaryRow);
    column->addWidget(sectionLabel(QStringLiteral("FRIENDS")));
    auto* friendsBox = new QWidget(this);
    friendsBox->setObjectName(QStringLiteral("friendGroups"));
    // refreshFriends() empties this layout at each run, so nothing that should last may be added
    // to it.
    _friends = new QVBoxLayout(friendsBox);
    _friends->setContentsMargins(0, 0, 0, 0);
    _friends->setSpacing(4);
    column->addWidget(friendsBox);
    column->addWidget(sectionLabel(QStringLiteral("RELAY SERVER")));
    _relayLine = dialogLine(QString(), 12, theme.textPrimary);
    _relayLine->setObjectName(QStringLiteral("relayInUse"));
    column->addWidget(_relayLine);
    _stats = dialogLine(QString(), 12, theme.textSecondary);
    _stats->setObjectName(QStringLiteral("relayStats"));
    column->addWidget(_stats);
    _statBars = new QWidget(this);
    _statBars->setObjectName(QStringLiteral("relayStatBars"));
    auto* barColumn = new QVBoxLayout(_statBars);
    barColumn->setContentsMargins(0, 0, 0, 0);
    barColumn->setSpacing(8);
    _statBars->hide();
    column->addWidget(_statBars);
    _meterBox = new QWidget(this);
    _meterBox->setObjectName(QStringLiteral("relayDataBudget"));
    auto* meterSlot = new QVBoxLayout(_meterBox);
    meterSlot->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_meterBox);
    // Enter in the field and the button below it both end in saveRelay(), which reads the field's
    // text itself.
    _relayField = new TarvexTextField({.placeholder = QStringLiteral("Relay (host or host:port)"),
                                       .onSubmitted = [this](const QString&) { saveRelay(); },
                                       .dense = true});
    _relayField->setObjectName(QStringLiteral("relayAddress"));
    column->addWidget(_relayField);
    auto* useRelay = new TarvexButton(QStringLiteral("Use this relay"), TarvexButtonVariant::outline,
                                      [this] { saveRelay(); });
    useRelay->setObjectName(QStringLiteral("useRelay"));
    column->addWidget(useRelay);
    _restart = dialogLine(QString(), 11, theme.warning);
    _restart->setObjectName(QStringLiteral("relayRestart"));
    column->addWidget(_restart);
    _statsField = new TarvexTextField({.placeholder = QStringLiteral("Statistics address (http://...)"),
                                       .onSubmitted = [this](const QString&) { saveStatsAddress(); },
                                       .dense = true});
    _statsField->setObjectName(QStringLiteral("relayStatsAddress"));
    column->addWidget(_statsField);
    auto* saveStats = new TarvexButton(QStringLiteral("Read statistics here"), TarvexButtonVariant::ghost,
                                       [this] { saveStatsAddress(); });
    saveStats->setObjectName(QStringLiteral("saveStatsAddress"));
    column->addWidget(saveStats);
    _news = new NewsPanel(state, this);
    column->addWidget(_news, 1);
    column->addStretch(1);
    _online = textLabel(QString(), 12, theme.textSecondary);
    _online->setObjectName(QStringLiteral("relayOnline"));
    column->addWidget(_online);
    // These holders share one slot, so a change in any of them refreshes the summary, the friend
    // groups and the relay lines together.
    for (StateHolder* holder : std::initializer_list<StateHolder*>{
             &state.relayNetworkProvider(), &state.overallConnectionProvider(),
             &state.onlineIdentitiesProvider(), &state.sortedFriendsProvider(), &state.friendsProvider(),
             &state.connectionStatusProvider(), &state.peersProvider(), &deviceLinkProvider(state),
             &state.profileProvider()}) {
        connect(holder, &StateHolder::changed, this, &NetworkColumn::refresh);
    }
    const RelayNetworkState& relay = state.relayNetworkProvider().state();
    // The fields get their saved values before the first refresh(), which fills a field only while
    // it is empty and without focus.
    _relayField->setText(relay.relayNamed);
    _statsField->setText(relay.statsUrl);
    // The bandwidth holder has a slot of its own, so a new reading replaces the meter without
    // building the friend rows anew.
    connect(&relayBandwidthProvider(state), &StateHolder::changed, this, &NetworkColumn::refreshMeter);
    state.relayNetworkProvider().watch();
    relayBandwidthProvider(state).watch();
    refresh();
    refreshMeter();
}

// Ends the two watches begun in the constructor; a new watch there needs its counterpart here. The
// application state must outlive the column, since it is used once more at this point.
NetworkColumn::~NetworkColumn() {
    _state.relayNetworkProvider().unwatch();
    relayBandwidthProvider(_state).unwatch();
}

// The meter is looked up among the box's children instead of being kept in a member, so there is
// no pointer to go stale when refreshMeter() deletes it. Null means that no meter is shown.
DailyUsageMeter* NetworkColumn::usageMeter() const {
    return _meterBox->findChild<DailyUsageMeter*>();
}

QList<StatBar*> NetworkColumn::statBars() const {
    return _statBars->findChildren<StatBar*>();
}

// Rebuilt only when the figures change, so that a bar grows once for each new reading.
void NetworkColumn::refreshStatBars(const RelayStats& s) {
    const bool shown = s.hasServerFigures();
    // Copies only the five values the bars depend on. A reading in which just the node count or
    // the time has changed therefore compares equal and leaves the bars as they are.
    const RelayStats figures{.memTotalKb = s.memTotalKb,
                             .memUsedKb = s.memUsedKb,
                             .rxMbps = s.rxMbps,
                             .txMbps = s.txMbps,
                             .bandwidthCapMbps = s.bandwidthCapMbps};
    if (_barsShow == figures && _statBars->isVisible() == shown) return;
    _barsShow = figures;
    // Deleting a widget also takes it out of its layout, so the new bars go into an empty column.
    qDeleteAll(statBars());
    _statBars->setVisible(shown);
    if (!shown) return;
    auto* ram =
        new StatBar(ShellGlyph::memory, QStringLiteral("RAM"), s.memLabel(), s.memUsagePercent(), _statBars);
    ram->setObjectName(QStringLiteral("relayStat-RAM"));
    _statBars->layout()->addWidget(ram);
    auto* bandwidth = new StatBar(ShellGlyph::traffic, QStringLiteral("Bandwidth"), s.bandwidthLabel(),
                                  s.bandwidthUsagePercent(), _statBars);
    bandwidth->setObjectName(QStringLiteral("relayStat-Bandwidth"));
    _statBars->layout()->addWidget(bandwidth);
}

// The daily relay data, shown once the relay reports a budget and something of it is used.
void NetworkColumn::refreshMeter() {
    // Deleting null does nothing, so the first call needs no test. The old meter has to go before
    // the new one comes, because usageMeter() returns the first it finds.
    delete usageMeter();
    std::optional<DailyUsageMeter::Options> options =
        relayBudgetMeterOptions(relayBandwidthProvider(_state).state(), TarvexTheme::applicationTheme());
    // Without options the box is hidden and stays empty.
    _meterBox->setVisible(options.has_value());
    if (options) _meterBox->layout()->addWidget(new DailyUsageMeter(std::move(*options), _meterBox));
}

void NetworkColumn::saveRelay() {
    QPointer<NetworkColumn> self(this);
    QPointer<TarvexTextField> field(_relayField);
    // The lambda captures nothing and gets everything as parameters. A coroutine keeps its
    // parameters in its own frame, whereas the lambda object ends with this statement, and
    // captures read after a suspension would be gone. The other detached lambdas here follow the
    // same rule.
    startDetached([](QPointer<NetworkColumn> self, AppState* state, QPointer<TarvexTextField> field,
                     QString text) -> QCoro::Task<void> {
        try {
            auto naming = state->relayNetworkProvider().nameRelay(text);
            co_await naming;
        } catch (const std::exception& e) {
            // The message appears at the field it concerns, and the typed text stays for
            // correction. The field may have been destroyed during the wait, hence the test.
            if (field) field->setErrorText(QString::fromUtf8(e.what()));
            co_return;
        }
        // An empty optional takes away the error left by an earlier attempt.
        if (field) field->setErrorText(std::nullopt);
        // The toast needs a living widget to appear over, so it is left out when the column has
        // been closed during the saving.
        if (self)
            TarvexToast::show(self, QStringLiteral("Relay saved. Restart Tarvex to use it."),
                              TarvexToastType::success);
    }(self, &_state, field, _relayField->text()));
}

void NetworkColumn::saveStatsAddress() {
    // Works as saveRelay() does, but a success only clears the error and shows no toast.
    QPointer<TarvexTextField> field(_statsField);
    startDetached([](AppState* state, QPointer<TarvexTextField> field, QString text) -> QCoro::Task<void> {
        try {
            auto saving = state->relayNetworkProvider().setStatsUrl(text);
            co_await saving;
        } catch (const std::exception& e) {
            if (field) field->setErrorText(QString::fromUtf8(e.what()));
            co_return;
        }
        if (field) field->setErrorText(std::nullopt);
    }(&_state, field, _statsField->text()));
}

void NetworkColumn::refreshFriends() {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    // The rows are cleared before the tests below, so a list that is not loaded or has become
    // empty leaves no old rows behind.
    clearLayout(_friends);
    const auto& friends = _state.sortedFriendsProvider().state();
    if (!_state.friendsProvider().state().loaded) return;  // not read yet: no "none" before it is known
    if (friends.empty()) {
        _friends->addWidget(textLabel(QStringLiteral("No friends added"), 12, theme.textSecondary));
        return;
    }
    std::vector<QString> ids;
    for (const FriendInfo& f : friends) ids.push_back(f.peerId);
    std::set<QString> encryptedPeers;
    // Only peers with an encrypted session count here. They are peer ids, not friend ids;
    // groupFriends maps them.
    for (const auto& [peerId, peer] : _state.peersProvider().state())
        if (peer.encrypted) encryptedPeers.insert(peerId);
    const DeviceLinkState& links = deviceLinkProvider(_state).state();
    // The lambda refers to the link state directly, which is enough because groupFriends only
    // calls it and does not keep it.
    const FriendGroups groups =
        groupFriends(ids, encryptedPeers, _state.connectionStatusProvider().state().peers,
                     _state.onlineIdentitiesProvider().state(),
                     [&links](const QString& id) { return links.identityOf(id); });
    // Friends in progress get a row each, the other two groups only a count. With five friends, of
    // whom two are encrypted, one is exchanging keys and two are offline, the column shows one
    // named row, then "Encrypted" with 2 and "Offline" with 2.
    for (const PeerConnectionStatus& status : groups.inProgress) {
        const QString name = _state.peerDirectory().displayNameFor(status.peerId);
        QLabel* nameLabel = textLabel(name, 12, theme.textPrimary);
        nameLabel->setMinimumWidth(0);
        QWidget* row = adminRow(
            {new TarvexAvatar(avatarOptions(status.peerId, 20, name)), nameLabel, nullptr,
             new TarvexSpinner(10, 1.5), textLabel(connectionProgressText(status), 11, theme.accentText)},
            6);
        row->setObjectName(QStringLiteral("connecting:") + status.peerId);
        _friends->addWidget(row);
    }
    if (!groups.encrypted.empty())
        _friends->addWidget(statRow(ShellGlyph::lock, QStringLiteral("Encrypted"),
                                    QString::number(groups.encrypted.size()), theme.success, theme.success,
                                    QStringLiteral("encryptedFriends")));
    if (!groups.offline.empty())
        _friends->addWidget(statRow(ShellGlyph::offline, QStringLiteral("Offline"),
                                    QString::number(groups.offline.size()), theme.textSecondary,
                                    theme.textSecondary, QStringLiteral("offlineFriends")));
}

// Brings the whole column up to date except for the data meter, which refreshMeter() handles. It
// runs at each change of the connected holders, so it must leave alone what the user is typing.
void NetworkColumn::refresh() {
    const OverallConnection connection = _state.overallConnectionProvider().state();
    _summary->setText(overallConnectionLabel(connection));
    clearLayout(_summaryDot->layout());
    const bool connected = connection == OverallConnection::connected;
    const bool down = connection == OverallConnection::offline || connection == OverallConnection::error;
    // Connected shows the success colour, offline and error the warning colour, and the states in
    // between the secondary text colour.
    _summaryDot->layout()->addWidget(new StatusDot(connected ? &TarvexTheme::success
                                                   : down    ? &TarvexTheme::warning
                                                             : &TarvexTheme::textSecondary,
                                                   8, connected));
    const auto& online = _state.onlineIdentitiesProvider().state();
    // Counted by friend, not by device: the online set holds identities, so a friend on two
    // devices adds 1.
    int reachable = 0;
    for (const FriendInfo& f : _state.sortedFriendsProvider().state())
        if (online.count(f.peerId)) ++reachable;
    _reachable->setText(plural(reachable, "friend", "friends") + " reachable");
    refreshFriends();

    const RelayNetworkState& relay = _state.relayNetworkProvider().state();
    const RelayConnectionStatus link = _state.connectionStatusProvider().state().relay;
    const QString linkText = link == RelayConnectionStatus::connected      ? QStringLiteral("connected")
                             : link == RelayConnectionStatus::reconnecting ? QStringLiteral("reconnecting")
                             : link == RelayConnectionStatus::connecting   ? QStringLiteral("connecting")
                                                                           : QStringLiteral("not reached");
    // Without a relay the line gives the advice instead of a link state, which would have nothing
    // to refer to.
    _relayLine->setText(!relayIsSet(relay.relayInUse) ? noRelayText() + QStringLiteral(". ") + noRelayAdvice()
                                                      : relay.relayInUse + QStringLiteral(" · ") + linkText);
    // The field shows the relay named last, unless the user is typing another.
    if (!_relayField->editor()->hasFocus() && _relayField->text().isEmpty())
        _relayField->setText(relay.relayNamed);
    // The same rule for the statistics address. Text already in a field is left alone even without
    // focus, so an address typed but not yet saved survives the refreshes.
    if (!_statsField->editor()->hasFocus() && _statsField->text().isEmpty())
        _statsField->setText(relay.statsUrl);
    _restart->setText(relay.restartNeeded() ? QStringLiteral("Restart Tarvex to use ") + relay.relayNamed
                                            : QString());
    _restart->setVisible(relay.restartNeeded());
    const RelayStats& s = relay.stats;
    QStringList figures;
    // Three cases: no address, an address without a first reading, and a reading. An error is
    // named only in the second; once a reading exists its figures stay, with a note when they are
    // no longer fresh.
    if (relay.statsUrl.isEmpty()) {
        figures << QStringLiteral("No statistics address set");
    } else if (!s.fetchedAt) {
        figures << (relay.statsError ? QStringLiteral("Statistics unavailable: ") + *relay.statsError
                                     : QStringLiteral("Reading statistics..."));
    } else {
        // Node figures appear when the relay reports them, and also when it reports neither kind,
        // so that a reading always has something to show. A relay with server figures alone leaves
        // these lines out.
        if (s.hasNodeFigures() || !s.hasServerFigures()) {
            figures << QStringLiteral("Known nodes: %1").arg(s.knownNodes);
            if (s.networkSize > 0) figures << QStringLiteral("Network size: about %1").arg(s.networkSize);
            figures
                << QStringLiteral("Stored values: %1 (%2)").arg(s.storedValues).arg(sizeText(s.storageBytes));
            figures << QStringLiteral("Operations running: %1").arg(s.ongoingOps);
        }
        if (!s.isFresh()) figures << QStringLiteral("(not updated for a while)");
    }
    _stats->setText(figures.join('\n'));
    // The list is empty when a fresh reading has server figures only; the bars then speak for
    // themselves and the label takes no room.
    _stats->setVisible(!figures.isEmpty());
    // Without an address or a reading the bars get blank figures instead of those still held in
    // the state.
    refreshStatBars(relay.statsUrl.isEmpty() || !s.fetchedAt ? RelayStats{} : s);
    _online->setText(s.hasServerFigures() ? QStringLiteral("Online: %1").arg(s.onlineUsers) : QString());
    _online->setVisible(s.hasServerFigures());
}

// ---- dashboard ----

HomeDashboard::HomeDashboard(AppState& state, ShellNavigator& navigator, QWidget* parent)
    : QWidget(parent), _state(state), _navigator(navigator) {
    // The constructor builds the frame and the empty slots; the refresh methods fill the slots and
    // may clear them at any time. Widgets that have to last, such as the status card and the
    // network column, stand outside them.
    setObjectName(QStringLiteral("homeDashboard"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(16);
    _left = new QWidget(this);
    auto* left = new QVBoxLayout(_left);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(8);
    _avatarSlot = new QWidget(_left);
    // The fixed size holds the place while the avatar is exchanged, so the lines below do not
    // move.
    _avatarSlot->setFixedSize(72, 72);
    new QVBoxLayout(_avatarSlot);
    _avatarSlot->layout()->setContentsMargins(0, 0, 0, 0);
    left->addWidget(_avatarSlot, 0, Qt::AlignHCenter);
    auto* profileBox = new QWidget(_left);
    _profile = new QVBoxLayout(profileBox);
    _profile->setContentsMargins(0, 0, 0, 0);
    _profile->setSpacing(6);
    left->addWidget(profileBox);
    _statusCard = new HomeStatusCard(state, _left);
    left->addWidget(_statusCard);
    auto* statsBox = new QWidget(_left);
    statsBox->setObjectName(QStringLiteral("dashboardCounts"));
    statsBox->setAttribute(Qt::WA_StyledBackground);
    // The selector names this box alone. A rule without it would also apply to the child widgets
    // and draw the border and background around each row.
    setThemeStyleSheet(statsBox, [](const TarvexTheme& t) {
        return QStringLiteral(
                   "#dashboardCounts { background: %1; border: 1px solid %2; border-radius: 8px; }")
            .arg(cssColor(t.surface), cssColor(t.border));
    });
    _stats = new QVBoxLayout(statsBox);
    _stats->setContentsMargins(12, 10, 12, 10);
    _stats->setSpacing(6);
    left->addWidget(statsBox);
    // The stretch takes the spare height and so keeps the peer id at the bottom of the column.
    left->addStretch(1);
    auto* idBox = new QWidget(_left);
    _idSlot = new QVBoxLayout(idBox);
    _idSlot->setContentsMargins(0, 0, 0, 0);
    left->addWidget(idBox);
    // The side columns scroll when they are taller than the pane; a short one fills its height.
    const auto scrolling = [this](QWidget* column) {
        auto* scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidgetResizable(true);
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setWidget(column);
        // After `setWidget`, which turns the fill on: the dashboard's background shows through.
        column->setAutoFillBackground(false);
        return scroll;
    };
    _leftScroll = scrolling(_left);
    row->addWidget(_leftScroll);
    row->addWidget(vline());
    _recentBox = new QWidget(this);
    _recent = new QVBoxLayout(_recentBox);
    _recent->setContentsMargins(0, 0, 0, 0);
    _recent->setSpacing(4);
    row->addWidget(_recentBox, 1);
    _rightDivider = vline();
    row->addWidget(_rightDivider);
    _rightBox = new QWidget(this);
    auto* right = new QVBoxLayout(_rightBox);
    right->setContentsMargins(0, 0, 0, 0);
    _network = new NetworkColumn(state, _rightBox);
    right->addWidget(_network);
    _rightScroll = scrolling(_rightBox);
    row->addWidget(_rightScroll);
    // Each column part follows only what it shows.
    const auto follow = [this](std::initializer_list<StateHolder*> holders, void (HomeDashboard::*part)()) {
        for (StateHolder* holder : holders) connect(holder, &StateHolder::changed, this, part);
    };
    follow({&state.identityProvider(), &state.profileProvider(), &state.overallConnectionProvider(),
            &state.invisibleModeProvider()},
           &HomeDashboard::refreshProfile);
    follow({&state.identityProvider(), &state.sortedFriendsProvider(), &state.friendsProvider(),
            &state.serverListProvider(), &state.peersProvider(), &deviceLinkProvider(state)},
           &HomeDashboard::refreshStats);
    follow({&state.profileProvider(), &state.sortedFriendsProvider(), &state.friendsProvider(),
            &state.lastDmMessageProvider(), &state.onlineIdentitiesProvider(), &state.unreadProvider()},
           &HomeDashboard::refreshRecent);
    // Besides redrawing the recent list, a new last message also changes the stored total, which
    // is counted separately because it has to wait for the store.
    connect(&state.lastDmMessageProvider(), &StateHolder::changed, this, &HomeDashboard::countDmMessages);
    // The first drawing does not wait for the message count: the row shows an ellipsis until
    // countDmMessages() has its answer and redraws the counts.
    refresh();
    countDmMessages();
    // Asks only while no answer is stored. An empty answer counts as one, so a dashboard opened
    // later does not ask again.
    if (!linkedTwitchName()) {
        QPointer<HomeDashboard> self(this);
        startDetached([](QPointer<HomeDashboard> self) -> QCoro::Task<void> {
            QString name;
            try {
                auto asking = api::twitchGetUsername();
                const std::optional<std::string> found = co_await asking;
                if (found) name = QString::fromStdString(*found);
            } catch (const std::exception&) {
                // Without a linked account the badge stays away.
            }
            // Stored even if the dashboard has been closed meanwhile, since the answer serves the
            // whole run. A failed request stores an empty name too and is not repeated.
            linkedTwitchName() = name;
            if (self) self->refreshProfile();
        }(self));
    }
    // Sets the first widths without waiting for a resize event.
    applyWidths();
}

void HomeDashboard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyWidths();
}

void HomeDashboard::applyWidths() {
    // The columns' rule reads and gives widths at zoom 1.
    const auto [left, right] = dashboardColumnWidths(width() / ZoomedMetrics::zoomOf(this));
    // The conversion to int cuts the fraction: a width of 800 at zoom 1 gives a factor of 0.972,
    // so 233.28 and 252.72 become 233 and 252.
    ZoomedMetrics::setFixedWidth(_leftScroll, int(left));
    // The divider goes and comes with the right column; otherwise a line would stand alone at the
    // edge.
    _rightDivider->setVisible(right.has_value());
    _rightScroll->setVisible(right.has_value());
    if (right) ZoomedMetrics::setFixedWidth(_rightScroll, int(*right));
}

void HomeDashboard::refresh() {
    refreshProfile();
    refreshStats();
    refreshRecent();
}

// Every change of a conversation's last message asks the store again; a failure counts 0.
void HomeDashboard::countDmMessages() {
    QPointer<HomeDashboard> self(this);
    startDetached([](QPointer<HomeDashboard> self) -> QCoro::Task<void> {
        const quint32 count = co_await storedDmMessageCount();
        // The dashboard may have been closed while the store was counting, so nothing of it is
        // touched before this test.
        if (!self) co_return;
        self->_dmMessages = count;
        self->refreshStats();
    }(self));
}

// Redraws the avatar, the name, the presence line, the status and about texts and the peer id.
// Until the own id is known it shows "Loading..." with a plain circle and leaves out the profile
// texts and the id.
void HomeDashboard::refreshProfile() {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const QString own = _state.identityProvider().state().ownId();
    // The result may be null even with a known id, so both uses of the profile below test it
    // first.
    const UserProfile* profile = own.isEmpty() ? nullptr : _state.profileProvider().find(own.toStdString());
    const QString name =
        own.isEmpty() ? QStringLiteral("Loading...") : _state.peerDirectory().displayNameFor(own);
    // The avatar is replaced only when the id or the name has changed, or when the slot is empty.
    // A mere change of presence redraws the lines below and leaves the face in place.
    if (_avatarFor != own + '\n' + name || _avatarSlot->layout()->count() == 0) {
        _avatarFor = own + '\n' + name;
        clearLayout(_avatarSlot->layout());
        QWidget* face = nullptr;
        if (own.isEmpty()) {
            face = new QWidget;
            face->setAttribute(Qt::WA_StyledBackground);
            setThemeStyleSheet(face, [](const TarvexTheme& t) {
                // The radius is half of the slot's 72 px, which makes the placeholder a circle
                // like the avatar that follows.
                return QStringLiteral("background: %1; border-radius: 36px;").arg(cssColor(t.surfaceAlt));
            });
        } else {
            face = new TarvexAvatar(avatarOptions(own, 72, name));
        }
        face->setObjectName(QStringLiteral("dashboardAvatar"));
        _avatarSlot->layout()->addWidget(face);
    }
    clearLayout(_profile);
    // A long name gives way with an ellipsis (its whole in the tooltip) rather than widening the
    // column past its width, which cut the cards below it.
    auto* nameLabel = new ElidedLabel(name);
    nameLabel->setFont(TarvexTypography::body().withSize(18).withWeight(600).font());
    QPalette namePalette = nameLabel->palette();
    namePalette.setColor(QPalette::WindowText, theme.textPrimary);
    nameLabel->setPalette(namePalette);
    nameLabel->setObjectName(QStringLiteral("dashboardName"));
    nameLabel->setAlignment(Qt::AlignHCenter);
    _profile->addWidget(nameLabel);
    // Invisible goes before the connection: a connected user in that mode reads "Invisible" beside
    // a dot in the secondary colour, and "Online" needs both the connection and the mode switched
    // off.
    const bool invisible = _state.invisibleModeProvider().state();
    const bool online =
        !invisible && _state.overallConnectionProvider().state() == OverallConnection::connected;
    const QColor presenceColour = online ? theme.success : theme.textSecondary;
    QLabel* presence = textLabel(invisible ? QStringLiteral("Invisible")
                                 : online  ? QStringLiteral("Online")
                                           : QStringLiteral("Offline"),
                                 12, presenceColour);
    presence->setObjectName(QStringLiteral("dashboardPresence"));
    QWidget* presenceRow = adminRow(
        {nullptr, new StatusDot(online ? &TarvexTheme::success : &TarvexTheme::textSecondary, 8, online),
         presence, nullptr},
        6);
    _profile->addWidget(presenceRow);
    // No answer yet and an answer without an account both leave the chip out. The coroutine
    // started in the constructor calls this method again when the name arrives.
    if (const std::optional<QString>& twitch = linkedTwitchName(); twitch && !twitch->isEmpty())
        _profile->addWidget(new TwitchChip(*twitch, false), 0, Qt::AlignHCenter);
    // Italic, centred and cut to `lines` lines.
    const auto italicLine = [&theme](const QString& text, int lines, const QString& name) {
        QLabel* label = dialogLine(text, 12, theme.textSecondary);
        label->setObjectName(name);
        label->setAlignment(Qt::AlignHCenter);
        QFont italic = label->font();
        italic.setItalic(true);
        label->setFont(italic);
        // The limit comes from the font already set on the label, so the italic must be applied
        // first. With a line spacing of 15 px, two lines give 15 * 2 + 2 = 32 px, and further text
        // is cut off.
        ZoomedMetrics::setMeasuredMaximumHeight(label, label->fontMetrics().lineSpacing() * lines + 2);
        return label;
    };
    if (profile && !profile->status.empty())
        _profile->addWidget(
            italicLine(QString::fromStdString(profile->status), 2, QStringLiteral("dashboardStatusText")));
    const auto rule = [this] {
        QWidget* line = borderRule(_left);
        line->setFixedHeight(1);
        return line;
    };
    // The rules belong to the about text and are added only with it, so an empty one leaves no
    // pair of lines behind.
    if (profile && !profile->about.empty()) {
        _profile->addWidget(rule());
        _profile->addWidget(italicLine(
            QStringLiteral("\u201C") + QString::fromStdString(profile->about) + QStringLiteral("\u201D"), 4,
            QStringLiteral("dashboardAbout")));
        _profile->addWidget(rule());
    }
    clearLayout(_idSlot);
    if (!own.isEmpty()) {
        QLabel* idText = textLabel(shortPeerIdText(own), 11, theme.textSecondary);
        QFont mono = idText->font();
        mono.setFamily(QStringLiteral("monospace"));
        idText->setFont(mono);
        auto* chip =
            new TarvexPressable(adminRow({textLabel(QStringLiteral("#"), 11, theme.textMuted), idText}, 6),
                                {.onTap =
                                     [this, own] {
                                         // The chip shows a shortened id but copies the whole one.
                                         // The chip lies inside the dashboard and is destroyed
                                         // with it, so its handler may use this.
                                         QGuiApplication::clipboard()->setText(own);
                                         TarvexToast::show(this, QStringLiteral("Peer ID copied"),
                                                           TarvexToastType::success, 1000);
                                     },
                                 .cornerRadius = 6,
                                 .padding = QMargins(8, 4, 8, 4),
                                 .semanticLabel = QStringLiteral("Copy peer ID")});
        chip->setObjectName(QStringLiteral("dashboardPeerId"));
        _idSlot->addWidget(chip, 0, Qt::AlignHCenter);
    }
}

// Draws the four counts anew. It runs at changes of the holders it follows and once more when the
// count of stored messages comes in.
void HomeDashboard::refreshStats() {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    clearLayout(_stats);
    _stats->addWidget(sectionLabel(QStringLiteral("YOUR STATS")));
    // An ellipsis stands for a number not known yet, here and at the message count, so that a list
    // still being read does not appear as 0.
    _stats->addWidget(statRow(ShellGlyph::people, QStringLiteral("Friends"),
                              _state.friendsProvider().state().loaded
                                  ? QString::number(_state.sortedFriendsProvider().state().size())
                                  : QStringLiteral("\u2026"),
                              theme.textSecondary, theme.textPrimary, QStringLiteral("statFriends")));
    _stats->addWidget(statRow(ShellGlyph::servers, QStringLiteral("Servers"),
                              QString::number(_state.serverListProvider().state().servers.size()),
                              theme.textSecondary, theme.textPrimary, QStringLiteral("statServers")));
    _stats->addWidget(statRow(ShellGlyph::message, QStringLiteral("DM messages"),
                              _dmMessages ? QString::number(*_dmMessages) : QStringLiteral("\u2026"),
                              theme.textSecondary, theme.textPrimary, QStringLiteral("statDmMessages")));
    const auto [online, total] = ownDeviceCounts(_state);
    // The colour compares the user's own devices: with one device or none there is nothing to
    // compare and the text stays plain, 3 of 3 online shows the success colour and 2 of 3 the
    // warning colour.
    const QColor devicesColour = total <= 1        ? theme.textPrimary
                                 : online == total ? theme.success
                                                   : theme.warning;
    _stats->addWidget(statRow(ShellGlyph::device, QStringLiteral("Devices"), devicesCountText(online, total),
                              theme.textSecondary, devicesColour, QStringLiteral("statDevices")));
}

// Collects one row for each friend, sorts them by last message and then draws one of three things:
// nothing while the friends are unread, a hint when there are none, or a tile for each friend.
void HomeDashboard::refreshRecent() {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    clearLayout(_recent);
    _recent->addWidget(textLabel(QStringLiteral("Recent Conversations"), 14, theme.textPrimary, 600));
    struct Row {
        QString peerId;
        std::optional<ChatMessage> last;
        QDateTime time;
        bool online = false;
        int unread = 0;
    };
    std::vector<Row> rows;
    const auto& last = _state.lastDmMessageProvider().state();
    const auto& online = _state.onlineIdentitiesProvider().state();
    const UnreadState& unread = _state.unreadProvider().state();
    for (const FriendInfo& f : _state.sortedFriendsProvider().state()) {
        // A friend without a message gets the first day of 2000 as its time. That places it below
        // friends with later messages, and as r.last stays empty, neither this date nor a preview
        // is shown.
        Row row{f.peerId, std::nullopt, QDateTime(QDate(2000, 1, 1), QTime(0, 0)), online.count(f.peerId) > 0,
                unread.dmUnreadCount(f.peerId)};
        if (const auto it = last.find(f.peerId); it != last.end()) {
            row.last = it->second;
            row.time = it->second.timestamp;
        }
        rows.push_back(row);
    }
    // Newest first. The sort is stable, so friends with equal times, above all those without
    // messages, keep the order of the sorted friends list.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.time > b.time; });
    if (rows.empty() && !_state.friendsProvider().state().loaded) {
        _recent->addStretch(1);  // not read yet
        return;
    }
    if (rows.empty()) {
        auto* empty = new QWidget;
        auto* column = new QVBoxLayout(empty);
        column->addStretch(1);
        column->addWidget(new ShellGlyphView(ShellGlyph::message, 28, theme.textMuted), 0, Qt::AlignHCenter);
        for (QLabel* line :
             {textLabel(QStringLiteral("No conversations yet"), 13, theme.textSecondary, 600),
              textLabel(QStringLiteral("Add a friend to start chatting"), 12, theme.textMuted)}) {
            line->setAlignment(Qt::AlignHCenter);
            column->addWidget(line);
        }
        column->addStretch(1);
        _recent->addWidget(empty, 1);
        return;
    }
    // The handlers below run long after this method has returned. They take the navigator as a
    // pointer and the peer id as a copy, because the rows are local and end with the method.
    ShellNavigator* nav = &_navigator;
    for (const Row& r : rows) {
        const QString name = _state.peerDirectory().displayNameFor(r.peerId);
        auto* face = new QWidget;
        face->setFixedSize(36, 36);
        // The avatar and the dot lie in the square without a layout. The dot is created second and
        // so lies on top; at 26 with a size of 10 it ends exactly at the 36 px corner.
        new TarvexAvatar(avatarOptions(r.peerId, 36, name), face);
        auto* dot =
            new StatusDot(r.online ? &TarvexTheme::success : &TarvexTheme::textSecondary, 10, r.online,
                          r.online ? QStringLiteral("Online") : QStringLiteral("Offline"), face);
        dot->move(26, 26);
        auto* text = new QWidget;
        auto* column = new QVBoxLayout(text);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        // Unread messages make the name semi-bold, in step with the badge added further down.
        QLabel* nameLabel = textLabel(name, 13, theme.textPrimary, r.unread > 0 ? 600 : 400);
        nameLabel->setMinimumWidth(0);
        column->addWidget(nameLabel);
        if (r.last) {
            QLabel* preview = textLabel(QString(), 12, theme.textSecondary);
            preview->setTextFormat(Qt::RichText);
            // The label is set to rich text for the bold "You: ", so the message has to be
            // escaped, or its angle brackets would be taken as markup. The cut to 200 characters
            // comes first, because cutting the escaped text could split an escape sequence in the
            // middle.
            const QString body = r.last->text.left(200).toHtmlEscaped();
            preview->setText(r.last->isOwn ? QStringLiteral("<b>You: </b>") + body : body);
            preview->setMinimumWidth(0);
            preview->setObjectName(QStringLiteral("recentPreview"));
            column->addWidget(preview);
        }
        auto* content = new QWidget;
        auto* line = new QHBoxLayout(content);
        line->setContentsMargins(8, 6, 8, 6);
        line->setSpacing(10);
        line->addWidget(face);
        line->addWidget(text, 1);
        if (r.last) {
            QLabel* time = textLabel(formatRecentTime(r.last->timestamp), 11, theme.textMuted);
            time->setObjectName(QStringLiteral("recentTime"));
            line->addWidget(time, 0, Qt::AlignTop);
        }
        if (r.unread > 0) {
            QLabel* badge = textLabel(countBadgeText(r.unread), 11, Qt::white, 700);
            badge->setObjectName(QStringLiteral("recentUnread"));
            badge->setAlignment(Qt::AlignCenter);
            badge->setMinimumSize(20, 18);
            // The radius of 9 is half of the minimum height of 18, which gives a single digit
            // round ends; longer numbers widen the badge through the padding.
            setThemeStyleSheet(badge, [](const TarvexTheme& t) {
                return QStringLiteral("background: %1; border-radius: 9px; padding: 1px 6px;")
                    .arg(cssColor(t.danger));
            });
            line->addWidget(badge, 0, Qt::AlignVCenter);
        }
        auto* tile = new TarvexPressable(
            content,
            {.onTap =
                 [nav, id = r.peerId] {
                     nav->open(ScreenRoute::of(RouteKind::conversation, ConversationKey::direct(id)));
                 },
             .cornerRadius = 8});
        // The tile is wrapped twice: a tap opens the conversation, while the context menu request
        // opens the user menu for the same peer, whose id goes in both as the conversation and as
        // the subject of the route.
        auto* target = new ContextMenuTarget(tile, {[this, nav, id = r.peerId](QPoint anchor) {
                                                        ScreenRoute route =
                                                            ScreenRoute::of(RouteKind::userMenu,
                                                                            ConversationKey::direct(id), id);
                                                        // The anchor arrives in the overlay's coordinates
                                                        // and is turned into a global position, the form in
                                                        // which the downloads opener reads a route's anchor
                                                        // too.
                                                        route.anchor = globalFromOverlay(this, anchor);
                                                        nav->open(route);
                                                    },
                                                    QStringLiteral("Conversation actions")});
        target->setObjectName(QStringLiteral("recent:") + r.peerId);
        _recent->addWidget(target);
    }
    // Takes up the height that is left, so that a short list stays at the top instead of spreading
    // over the column.
    _recent->addStretch(1);
}

// The dashboard keeps references to the state and the navigator from the context, so both must
// live longer than the widget built here.
void registerHomeDashboard(ScreenRegistry& registry) {
    registry.add(RouteKind::home, [](const ScreenRoute&, ScreenContext& context) -> QWidget* {
        return new HomeDashboard(context.state, context.navigator);
    });
}

}  // namespace tarvex

#include "moc_home_dashboard.cpp"
