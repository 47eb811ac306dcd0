/*
 * Builds the start page and keeps it in step with the application state. HomeDashboard lays out
 * the profile column, the recent conversations and a NetworkColumn, and on each resize asks
 * dashboardColumnWidths how wide the side columns are and whether the right one is shown. Both
 * widgets create their fixed parts once, connect the state holders they depend on to a refresh(),
 * and call it at the end of construction for the first values. NetworkColumn also watches the
 * relay state and the bandwidth for as long as it lives, and writes its two address fields back
 * through detached coroutines.
 */
#include "home_dashboard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

#include "core/providers/app_state.h"
#include "core/providers/network/relay_bandwidth_notifier.h"
#include "core/providers/base/detached_task.h"
#include "dialog_parts.h"
#include "news_panel.h"
#include "status_views.h"
#include "shell_rules.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "ui/routes/screen_registry.h"
#include "ui/routes/shell_navigator.h"

namespace tarvex {

// The width passed in is that of the whole dashboard, margins included. The centre column gets no
// figure here, since it takes whatever the two sides leave.
std::pair<double, std::optional<double>> dashboardColumnWidths(double w) {
    if (!std::isfinite(w)) return {240, 260};
    // Without a right column the left one keeps 240 as long as 281 pixels remain beside it: a
    // width of 500 gives 219, 521 and more give 240, 281 and less give 0. The inner max keeps the
    // upper bound from dropping below the lower one, which std::clamp does not allow.
    if (w < 720) return {std::clamp(240.0, 0.0, std::max(0.0, w - 281)), std::nullopt};
    if (w < 814) {
        // Both columns shrink by the same factor. At 780 it is 466 / 500 = 0.932, giving 223.68
        // and 242.32; at 720 the quotient 0.812 is raised to 0.85, giving 204 and 221. The factor
        // reaches 1 at 814, so the widths do not jump where this range ends.
        const double s = std::clamp((w - 314) / 500, 0.85, 1.0);
        return {240 * s, 260 * s};
    }
    return {240, 260};
}

namespace {

QLabel* sectionLabel(const QString& text) {
    QLabel* label = textLabel(text, 10, TarvexTheme::applicationTheme().textSecondary, 600);
    QFont font = label->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    label->setFont(font);
    return label;
}

// Only 1 takes the singular, so zero reads "0 friends".
QString plural(int n, const QString& one, const QString& many) {
    return QString::number(n) + " " + (n == 1 ? one : many);
}

// Units step by 1024 and stop at MB: 1536 bytes read "1.5 KB", and 2 GiB read "2048.0 MB".
QString sizeText(qint64 bytes) {
    if (bytes < 1024) return QString::number(bytes) + " B";
    if (bytes < 1024 * 1024) return QString::number(bytes / 1024.0, 'f', 1) + " KB";
    return QString::number(bytes / (1024.0 * 1024.0), 'f', 1) + " MB";
}

// Has no parent until the caller adds it to a layout, which then gives it one.
QWidget* vline() {
    auto* line = new QWidget;
    line->setFixedWidth(1);
    line->setStyleSheet(
        QStringLiteral("background: %1;").arg(cssColor(TarvexTheme::applicationTheme().border)));
    return line;
}

}  // namespace

// ---- network column ----

NetworkColumn::NetworkColumn(AppState& state, QWidget* parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("networkColumn"));
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(textLabel(QStringLiteral("Network"), 16, theme.textPrimary, 600));
    _summary = textLabel(QString(), 13, theme.textPrimary, 600);
    _summary->setObjectName(QStringLiteral("networkSummary"));
    column->addWidget(_summary);
    _reachable = textLabel(QString(), 12, theme.textSecondary);
    _reachable->setObjectName(QStringLiteral("friendsReachable"));
    column->addWidget(_reachable);
    column->addWidget(sectionLabel(QStringLiteral("FRIENDS")));
    _friends = dialogLine(QString(), 12, theme.textSecondary);
    _friends->setObjectName(QStringLiteral("friendGroups"));
    column->addWidget(_friends);
    column->addWidget(sectionLabel(QStringLiteral("RELAY SERVER")));
    _relayLine = dialogLine(QString(), 12, theme.textPrimary);
    _relayLine->setObjectName(QStringLiteral("relayInUse"));
    column->addWidget(_relayLine);
    _stats = dialogLine(QString(), 12, theme.textSecondary);
    _stats->setObjectName(QStringLiteral("relayStats"));
    column->addWidget(_stats);
    // The meter gets a box of its own so that refreshMeter() can replace or hide it without
    // disturbing its place in the column.
    _meterBox = new QWidget(this);
    _meterBox->setObjectName(QStringLiteral("relayDataBudget"));
    auto* meterSlot = new QVBoxLayout(_meterBox);
    meterSlot->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_meterBox);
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
    // This spacer shares the free height with the news panel and keeps the online line at the
    // bottom even when the panel takes no room.
    column->addStretch(1);
    _online = textLabel(QString(), 12, theme.textSecondary);
    _online->setObjectName(QStringLiteral("relayOnline"));
    column->addWidget(_online);
    // These are the holders refresh() reads. One read there but not listed here would leave its
    // line stale until another holder changes. The loop comes after the labels are created because
    // refresh() writes to them through pointers that have no initial value.
    for (StateHolder* holder : std::initializer_list<StateHolder*>{
             &state.relayNetworkProvider(), &state.overallConnectionProvider(),
             &state.onlineIdentitiesProvider(), &state.sortedFriendsProvider(),
             &state.connectionStatusProvider(), &state.peersProvider()}) {
        connect(holder, &StateHolder::changed, this, &NetworkColumn::refresh);
    }
    const RelayNetworkState& relay = state.relayNetworkProvider().state();
    // The address fields are filled here and not in refresh(), so a state change does not
    // overwrite what the user is typing.
    _relayField->setText(relay.relayNamed);
    _statsField->setText(relay.statsUrl);
    // The bandwidth has its own slot: it rebuilds only the meter and leaves the labels alone.
    connect(&relayBandwidthProvider(state), &StateHolder::changed, this, &NetworkColumn::refreshMeter);
    // Each watch() here is paired with an unwatch() in the destructor; a new one needs its
    // counterpart there.
    state.relayNetworkProvider().watch();
    relayBandwidthProvider(state).watch();
    refresh();
    refreshMeter();
}

// Uses _state, so the application state has to outlive this widget.
NetworkColumn::~NetworkColumn() {
    _state.relayNetworkProvider().unwatch();
    relayBandwidthProvider(_state).unwatch();
}

// The meter is looked up among the children of its box instead of being kept in a member, so no
// pointer can go stale when it is replaced. The result is null while no meter is shown.
DailyUsageMeter* NetworkColumn::usageMeter() const {
    return _meterBox->findChild<DailyUsageMeter*>();
}

// The daily relay data, shown once the relay reports a budget and something of it is used.
void NetworkColumn::refreshMeter() {
    // Deleted at once and not with deleteLater(): a meter still waiting for deletion would stay a
    // child of the box, where usageMeter() could find it and the layout would show it beside the
    // new one. Deleting null does nothing.
    delete usageMeter();
    const RelayBandwidth& b = relayBandwidthProvider(_state).state();
    // Both parts are needed: a budget with nothing used hides the box, and so does usage without a
    // budget of at least one byte.
    const bool shown = b.limitBytes >= 1 && b.usedBytes > 0;
    _meterBox->setVisible(shown);
    if (!shown) return;
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    DailyUsageMeter::Options options{
        .icon = QStringLiteral("\u21C5"),
        .label = QStringLiteral("Daily relay data"),
        .usageText = b.usageLabel(),
        .fraction = b.usagePercent(),
        .countdownColor = b.limited ? theme.danger : theme.textMuted,
        .info =
            QStringLiteral("Relay traffic for your connection today: uploads and downloads (files, images, "
                           "sync). Shared by every device on your network (counted per IP). Direct P2P "
                           "transfers don't count.")};
    // A reset time that is missing or already past is not handed on, so the meter gets no
    // countdown target.
    if (b.resetsAt && *b.resetsAt > QDateTime::currentDateTimeUtc()) options.resetsAt = b.resetsAt;
    _meterBox->layout()->addWidget(new DailyUsageMeter(std::move(options), _meterBox));
}

// Hands the typed address to the relay provider and reports the outcome at the field. The call
// returns before the saving is finished; an error thrown on the way becomes the field's error
// text.
void NetworkColumn::saveRelay() {
    QPointer<NetworkColumn> self(this);
    QPointer<TarvexTextField> field(_relayField);
    // The coroutine takes what it needs as parameters, which are copied into its frame. Captures
    // would belong to the temporary lambda and be gone after the first suspension. The QPointers
    // turn null if the column or the field is destroyed during the wait, hence the tests below;
    // the state pointer has no such guard and must stay valid throughout.
    startDetached([](QPointer<NetworkColumn> self, AppState* state, QPointer<TarvexTextField> field,
                     QString text) -> QCoro::Task<void> {
        try {
            auto naming = state->relayNetworkProvider().nameRelay(text);
            co_await naming;
        } catch (const std::exception& e) {
            if (field) field->setErrorText(QString::fromUtf8(e.what()));
            co_return;
        }
        // Clears the message a previous failed attempt may have left.
        if (field) field->setErrorText(std::nullopt);
        if (self)
            TarvexToast::show(self, QStringLiteral("Relay saved. Restart Tarvex to use it."),
                              TarvexToastType::success);
    }(self, &_state, field, _relayField->text()));
}

// Works like saveRelay(), but shows no toast, so the column itself is not needed after the wait.
void NetworkColumn::saveStatsAddress() {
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

// Rewrites the column's labels from the current state, whichever holder changed. It keeps nothing
// between calls, so running it more often than needed costs only time.
void NetworkColumn::refresh() {
    const OverallConnection connection = _state.overallConnectionProvider().state();
    _summary->setText(overallConnectionLabel(connection));
    const auto& online = _state.onlineIdentitiesProvider().state();
    // Encrypted, connecting and offline split the friends into three groups without overlap, while
    // reachable is counted separately from the online set. With one friend online and encrypted,
    // one online only and one neither, reachable is 2 and each group holds 1. A friend with an
    // encrypted peer who is not in the online set counts as encrypted but not as reachable.
    int reachable = 0, encrypted = 0, connecting = 0, offline = 0;
    const auto& friends = _state.sortedFriendsProvider().state();
    const auto& peers = _state.peersProvider().state();
    for (const FriendInfo& f : friends) {
        // Friends and peers are listed by peer id, the online set by identity, so ids are mapped
        // before they are compared.
        const QString id = _state.peerDirectory().identityOf(f.peerId);
        const bool isOnline = online.count(id) > 0;
        if (isOnline) ++reachable;
        bool isEncrypted = false;
        // Several peer ids may lead to one identity; a single encrypted one is enough. This walks
        // the whole peer list for each friend.
        for (const auto& [peerId, peer] : peers) {
            if (peer.encrypted && _state.peerDirectory().identityOf(peerId) == id) isEncrypted = true;
        }
        if (isEncrypted) {
            ++encrypted;
        } else if (isOnline) {
            ++connecting;
        } else {
            ++offline;
        }
    }
    _reachable->setText(plural(reachable, "friend", "friends") + " reachable");
    QStringList groups;
    if (friends.empty()) {
        groups << QStringLiteral("No friends added");
    } else {
        // Empty groups are left out. As each friend falls into one group, a list with friends
        // still yields at least one line.
        if (connecting > 0) groups << QStringLiteral("Encrypting: %1").arg(connecting);
        if (encrypted > 0) groups << QStringLiteral("Encrypted: %1").arg(encrypted);
        if (offline > 0) groups << QStringLiteral("Offline: %1").arg(offline);
    }
    _friends->setText(groups.join('\n'));

    const RelayNetworkState& relay = _state.relayNetworkProvider().state();
    const RelayConnectionStatus link = _state.connectionStatusProvider().state().relay;
    const QString linkText = link == RelayConnectionStatus::connected      ? QStringLiteral("connected")
                             : link == RelayConnectionStatus::reconnecting ? QStringLiteral("reconnecting")
                             : link == RelayConnectionStatus::connecting   ? QStringLiteral("connecting")
                                                                           : QStringLiteral("not reached");
    _relayLine->setText(relay.relayInUse.isEmpty() ? QStringLiteral("No relay in use")
                                                   : relay.relayInUse + QStringLiteral(" · ") + linkText);
    _restart->setText(relay.restartNeeded() ? QStringLiteral("Restart Tarvex to use ") + relay.relayNamed
                                            : QString());
    _restart->setVisible(relay.restartNeeded());
    const RelayStats& s = relay.stats;
    QStringList figures;
    // The cases run from least to most known: no address, an address without a first reading, then
    // figures. Once there has been a reading, a later statsError is not shown here; the line about
    // missing updates tells the age instead.
    if (relay.statsUrl.isEmpty()) {
        figures << QStringLiteral("No statistics address set");
    } else if (!s.fetchedAt) {
        figures << (relay.statsError ? QStringLiteral("Statistics unavailable: ") + *relay.statsError
                                     : QStringLiteral("Reading statistics..."));
    } else {
        // The node figures are skipped only when there are server figures and no node figures. If
        // neither kind is present they are still printed, so a completed reading does not leave
        // the block empty.
        if (s.hasNodeFigures() || !s.hasServerFigures()) {
            figures << QStringLiteral("Known nodes: %1").arg(s.knownNodes);
            // A size of zero or less is not worth a line and is left out.
            if (s.networkSize > 0) figures << QStringLiteral("Network size: about %1").arg(s.networkSize);
            figures
                << QStringLiteral("Stored values: %1 (%2)").arg(s.storedValues).arg(sizeText(s.storageBytes));
            figures << QStringLiteral("Operations running: %1").arg(s.ongoingOps);
        }
        if (s.hasServerFigures()) {
            figures << QStringLiteral("RAM: ") + s.memLabel();
            figures << QStringLiteral("Bandwidth: ") + s.bandwidthLabel();
        }
        if (!s.isFresh()) figures << QStringLiteral("(not updated for a while)");
    }
    _stats->setText(figures.join('\n'));
    _online->setText(s.hasServerFigures() ? QStringLiteral("Online: %1").arg(s.onlineUsers) : QString());
    _online->setVisible(s.hasServerFigures());
}

// ---- dashboard ----

HomeDashboard::HomeDashboard(AppState& state, ShellNavigator& navigator, QWidget* parent)
    : QWidget(parent), _state(state), _navigator(navigator) {
    setObjectName(QStringLiteral("homeDashboard"));
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(16);
    _left = new QWidget(this);
    auto* left = new QVBoxLayout(_left);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(8);
    _name = textLabel(QString(), 18, theme.textPrimary, 600);
    _name->setObjectName(QStringLiteral("dashboardName"));
    left->addWidget(_name);
    _counts = dialogLine(QString(), 12, theme.textSecondary);
    _counts->setObjectName(QStringLiteral("dashboardCounts"));
    left->addWidget(_counts);
    _statusCard = new HomeStatusCard(state, _left);
    left->addWidget(_statusCard);
    left->addStretch(1);
    row->addWidget(_left, 0, Qt::AlignTop);
    row->addWidget(vline());
    _recentBox = new QWidget(this);
    _recent = new QVBoxLayout(_recentBox);
    _recent->setContentsMargins(0, 0, 0, 0);
    _recent->setSpacing(4);
    // The only stretch in the row, so the centre takes the width the fixed side columns leave.
    row->addWidget(_recentBox, 1);
    // Kept as a member because it has to vanish together with the right column; the left divider
    // always stays.
    _rightDivider = vline();
    row->addWidget(_rightDivider);
    _rightBox = new QWidget(this);
    auto* right = new QVBoxLayout(_rightBox);
    right->setContentsMargins(0, 0, 0, 0);
    _network = new NetworkColumn(state, _rightBox);
    right->addWidget(_network);
    row->addWidget(_rightBox);
    for (StateHolder* holder : std::initializer_list<StateHolder*>{
             &state.identityProvider(), &state.profileProvider(), &state.sortedFriendsProvider(),
             &state.lastDmMessageProvider(), &state.onlineIdentitiesProvider(), &state.unreadProvider(),
             &state.serverListProvider()}) {
        connect(holder, &StateHolder::changed, this, &HomeDashboard::refresh);
    }
    refresh();
    // Sets the columns for the width the widget has now; resizeEvent corrects them when it gets
    // its real size.
    applyWidths();
}

void HomeDashboard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyWidths();
}

// Fractions are cut off, so 223.68 becomes 223. When there is no right width, the box and its
// divider are hidden and the box keeps its earlier fixed width until it is shown again.
void HomeDashboard::applyWidths() {
    const auto [left, right] = dashboardColumnWidths(width());
    _left->setFixedWidth(int(left));
    _rightDivider->setVisible(right.has_value());
    _rightBox->setVisible(right.has_value());
    if (right) _rightBox->setFixedWidth(int(*right));
}

// Rebuilds the list of conversations from scratch on each change instead of updating single rows.
void HomeDashboard::refresh() {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const QString own = _state.identityProvider().state().ownId();
    _name->setText(_state.peerDirectory().displayNameFor(own));
    const auto& friends = _state.sortedFriendsProvider().state();
    _counts->setText(plural(int(friends.size()), "friend", "friends") + "\n" +
                     plural(int(_state.serverListProvider().state().servers.size()), "server", "servers"));
    // takeAt() passes ownership of the layout item to this loop, but the item does not own its
    // widget, so both are disposed of. The widget is hidden first because deleteLater() acts only
    // once control is back in the event loop, and the old rows would show until then. Deferring
    // also matters if a tile's own tap led to this refresh, as the tile is then still running. The
    // closing spacer has no widget.
    while (QLayoutItem* item = _recent->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    _recent->addWidget(textLabel(QStringLiteral("Recent conversations"), 14, theme.textPrimary, 600));
    struct Row {
        QString peerId;
        QString last;
        QDateTime time;
    };
    std::vector<Row> rows;
    const auto& last = _state.lastDmMessageProvider().state();
    for (const FriendInfo& f : friends) {
        // A friend without a message gets the start of the year 2000 as time, which sorts the row
        // below those with newer messages. Rows come from the friend list, so a message from
        // someone who is not a friend adds none.
        Row row{f.peerId, QString(), QDateTime(QDate(2000, 1, 1), QTime(0, 0))};
        if (const auto it = last.find(f.peerId); it != last.end()) {
            row.last = it->second.text;
            row.time = it->second.timestamp;
        }
        rows.push_back(row);
    }
    // Newest first. The stable sort keeps friends with equal times, above all those without
    // messages, in the order of the friend list.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.time > b.time; });
    if (rows.empty())
        _recent->addWidget(textLabel(QStringLiteral("No conversations yet"), 12, theme.textSecondary));
    ShellNavigator* nav = &_navigator;
    for (const Row& r : rows) {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(8, 6, 8, 6);
        column->setSpacing(2);
        column->addWidget(
            textLabel(_state.peerDirectory().displayNameFor(r.peerId), 13, theme.textPrimary, 600));
        // The preview is cut to 80 characters; a friend without message text gets a row with the
        // name only.
        if (!r.last.isEmpty()) column->addWidget(textLabel(r.last.left(80), 12, theme.textSecondary));
        // The tap handler outlives this function, so it holds its own copy of the peer id and a
        // pointer to the navigator, not references to the local rows.
        auto* tile = new TarvexPressable(
            content,
            {.onTap =
                 [nav, id = r.peerId] {
                     nav->open(ScreenRoute::of(RouteKind::conversation, ConversationKey::direct(id)));
                 },
             .cornerRadius = 8});
        tile->setObjectName(QStringLiteral("recent:") + r.peerId);
        _recent->addWidget(tile);
    }
    // Pushes the rows to the top. It is a layout item like the others and is taken out by the next
    // refresh, so spacers do not pile up.
    _recent->addStretch(1);
}

void registerHomeDashboard(ScreenRegistry& registry) {
    registry.add(RouteKind::home, [](const ScreenRoute&, ScreenContext& context) -> QWidget* {
        // Created without a parent; whoever calls the factory has to place the widget or own it.
        return new HomeDashboard(context.state, context.navigator);
    });
}

}  // namespace tarvex
