/*
 * Keeps the list of saved guest servers in a stored setting and holds the in-memory state of guest
 * browsing. Operations that add, remove or change the mode of a saved server first wait for
 * load(), then build a changed copy of the list and hand it to persist(), which writes before it
 * publishes. The guest state is not stored here: its setters copy the state, change the copy and
 * publish it. The two notifiers meet only through hooks such as onRemoved, which the owner has to
 * set.
 */
#include "app/providers/servers/guest_mode_notifier.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <algorithm>
#include <qcoro/qcorosignal.h>

#include "bridge/api/storage.h"
#include "app/models/message_place.h"
#include "app/providers/base/setting_writes.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// One row per mode: name is the text written to the setting, label the text for display. Changing
// a name makes lists stored under the old one read back as real time.
struct ModeInfo {
    GuestFetchMode mode;
    const char* name;
    const char* label;
};

// A new mode needs a row here, or infoOf falls back to the first row and the mode is saved as
// "realtime". The row order is also the order allGuestFetchModes returns.
constexpr ModeInfo kModes[] = {
    {GuestFetchMode::realtime, "realtime", "Real-time"},
    {GuestFetchMode::onLaunch, "onLaunch", "On launch"},
    {GuestFetchMode::manual, "manual", "Manual"},
    {GuestFetchMode::periodic5m, "periodic5m", "Every 5 min"},
    {GuestFetchMode::periodic15m, "periodic15m", "Every 15 min"},
    {GuestFetchMode::periodic30m, "periodic30m", "Every 30 min"},
    {GuestFetchMode::periodic1h, "periodic1h", "Every hour"},
};

const ModeInfo& infoOf(GuestFetchMode mode) {
    for (const ModeInfo& info : kModes) {
        if (info.mode == mode) return info;
    }
    return kModes[0];
}

}  // namespace

QString guestFetchModeName(GuestFetchMode mode) {
    return QString::fromLatin1(infoOf(mode).name);
}

GuestFetchMode guestFetchModeFromName(const QString& name) {
    for (const ModeInfo& info : kModes) {
        if (name == QLatin1String(info.name)) return info.mode;
    }
    return GuestFetchMode::realtime;
}

QString guestFetchModeLabel(GuestFetchMode mode) {
    return QString::fromLatin1(infoOf(mode).label);
}

const std::vector<GuestFetchMode>& allGuestFetchModes() {
    // Built once on the first call, so the returned reference stays valid for later callers.
    static const std::vector<GuestFetchMode> kAll = [] {
        std::vector<GuestFetchMode> all;
        for (const ModeInfo& info : kModes) all.push_back(info.mode);
        return all;
    }();
    return kAll;
}

QJsonObject SavedGuestServer::toJson() const {
    // Local files only: the key order is not read back.
    QJsonObject object;
    object.insert(QStringLiteral("server_id"), serverId);
    object.insert(QStringLiteral("server_name"), serverName);
    object.insert(QStringLiteral("fetch_mode"), guestFetchModeName(fetchMode));
    // Stored as milliseconds since the epoch. An invalid date is written as 0, which reads back as
    // the start of 1970.
    object.insert(QStringLiteral("saved_at"), savedAt.isValid() ? savedAt.toMSecsSinceEpoch() : qint64(0));
    return object;
}

std::optional<SavedGuestServer> SavedGuestServer::fromJson(const QJsonObject& object) {
    const QJsonValue id = object.value(QStringLiteral("server_id"));
    if (!id.isString()) return std::nullopt;
    SavedGuestServer server;
    server.serverId = id.toString();
    const QJsonValue name = object.value(QStringLiteral("server_name"));
    // A missing or null value keeps the default, here an empty name, while a value of another type
    // rejects the entry. The mode and the time below follow the same rule, but an unknown mode
    // text still counts as real time.
    if (!name.isUndefined() && !name.isNull()) {
        if (!name.isString()) return std::nullopt;
        server.serverName = name.toString();
    }
    const QJsonValue mode = object.value(QStringLiteral("fetch_mode"));
    if (!mode.isUndefined() && !mode.isNull()) {
        if (!mode.isString()) return std::nullopt;
        server.fetchMode = guestFetchModeFromName(mode.toString());
    }
    const QJsonValue at = object.value(QStringLiteral("saved_at"));
    qint64 ms = 0;
    if (!at.isUndefined() && !at.isNull()) {
        // JSON numbers arrive as doubles, which hold millisecond times exactly up to 2^53.
        if (!at.isDouble()) return std::nullopt;
        ms = static_cast<qint64>(at.toDouble());
    }
    server.savedAt = QDateTime::fromMSecsSinceEpoch(ms);
    return server;
}

QString savedGuestServersToJson(const QList<SavedGuestServer>& servers) {
    QJsonArray array;
    for (const SavedGuestServer& s : servers) array.append(s.toJson());
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QList<SavedGuestServer> savedGuestServersFromJson(const QString& text) {
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isArray()) return {};
    QList<SavedGuestServer> servers;
    for (const QJsonValue& value : doc.array()) {
        if (!value.isObject()) return {};
        const auto server = SavedGuestServer::fromJson(value.toObject());
        // One unreadable entry empties the whole result: two good servers and one without
        // "server_id" give no servers, not two.
        if (!server) return {};
        servers << *server;
    }
    return servers;
}

// ---- saved servers ----

QCoro::Task<void> SavedGuestServersNotifier::load() {
    if (_loaded) co_return;
    QPointer<SavedGuestServersNotifier> self(this);
    // The loop is needed because changed() may fire for other reasons while the read is still
    // running. self is tested first, since _loading must not be read once the notifier is gone.
    if (_loading) {
        // Another caller reads it; wait for its result.
        while (self && _loading) co_await qCoro(this, &StateHolder::changed);
        co_return;
    }
    _loading = true;
    QList<SavedGuestServer> servers;
    try {
        auto reading = api::loadSetting(std::string(kSettingKey));
        const std::optional<std::string> stored = co_await reading;
        if (stored && !stored->empty()) servers = savedGuestServersFromJson(QString::fromStdString(*stored));
    } catch (const std::exception& e) {
        logs::app.warning() << "Guest: saved servers could not be read: " + QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    // The flags change before the signals, because a caller waiting above tests _loading when
    // changed() wakes it. A failed read also gets here, so waiting callers are released either
    // way.
    _loading = false;
    _loaded = true;
    setState(servers);
    emit changed();
}

QCoro::Task<void> SavedGuestServersNotifier::persist(QList<SavedGuestServer> next) {
    QPointer<SavedGuestServersNotifier> self(this);
    // A failed write throws out of this co_await and on through the public operations, so a false
    // result from them means a refusal and not a failed save.
    auto saving = saveSettingInOrder(std::string(kSettingKey), savedGuestServersToJson(next).toStdString());
    co_await saving;
    if (self) setState(std::move(next));
}

int SavedGuestServersNotifier::realtimeCount() const {
    return static_cast<int>(std::count_if(state().begin(), state().end(), [](const SavedGuestServer& s) {
        return s.fetchMode == GuestFetchMode::realtime;
    }));
}

// The pointer leads into the published list and is good only until the next setState, so callers
// finish with it before they await persist().
const SavedGuestServer* SavedGuestServersNotifier::find(const QString& serverId) const {
    for (const SavedGuestServer& s : state()) {
        if (s.serverId == serverId) return &s;
    }
    return nullptr;
}

QCoro::Task<bool> SavedGuestServersNotifier::addServer(QString serverId, GuestFetchMode mode) {
    // Nothing is written before the stored list is in, so no saved server is lost.
    auto loading = load();
    co_await loading;
    if (find(serverId)) co_return false;
    // The new server is not counted yet: with 6 in real time it becomes the seventh, with 7 it is
    // refused.
    if (mode == GuestFetchMode::realtime && realtimeCount() >= kMaxRealtime) co_return false;
    QList<SavedGuestServer> next = state();
    // The name starts empty and is filled in later by updateServerName.
    next << SavedGuestServer{serverId, QString(), mode, QDateTime::currentDateTime()};
    auto saving = persist(std::move(next));
    co_await saving;
    co_return true;
}

QCoro::Task<void> SavedGuestServersNotifier::removeServer(QString serverId) {
    auto loading = load();
    co_await loading;
    QList<SavedGuestServer> next = state();
    next.removeIf([&](const SavedGuestServer& s) { return s.serverId == serverId; });
    // The hooks are optional, and calling an empty std::function would throw. Both run before the
    // list is written, and also for an id that was not in it.
    if (leaveRoom) leaveRoom(serverId);
    if (onRemoved) onRemoved(serverId);
    auto saving = persist(std::move(next));
    co_await saving;
}

QCoro::Task<bool> SavedGuestServersNotifier::updateFetchMode(QString serverId, GuestFetchMode mode) {
    auto loading = load();
    co_await loading;
    const SavedGuestServer* current = find(serverId);
    if (!current) co_return false;
    // Tested before the limit, so asking for real time again on one of 7 real-time servers
    // succeeds, with no write and no request to the core.
    if (current->fetchMode == mode) co_return true;
    if (mode == GuestFetchMode::realtime && realtimeCount() >= kMaxRealtime) co_return false;
    const GuestFetchMode old = current->fetchMode;
    QList<SavedGuestServer> next = state();
    for (SavedGuestServer& s : next) {
        if (s.serverId == serverId) s.fetchMode = mode;
    }
    // Every mode but manual asks for the channels at once. A change to manual leaves the room only
    // when the server was in real time; from a periodic mode it makes no call.
    if (mode != GuestFetchMode::manual) {
        if (requestChannels) requestChannels(serverId);
    } else if (old == GuestFetchMode::realtime) {
        if (leaveRoom) leaveRoom(serverId);
    }
    auto saving = persist(std::move(next));
    co_await saving;
    co_return true;
}

QCoro::Task<void> SavedGuestServersNotifier::updateServerName(QString serverId, QString name) {
    // Unlike the other operations this does not start the load; a name that arrives before the
    // list is in is dropped.
    if (!_loaded) co_return;
    const SavedGuestServer* current = find(serverId);
    // An unchanged name stops here, so repeated reports of the same name cause no writes.
    if (!current || current->serverName == name) co_return;
    QList<SavedGuestServer> next = state();
    for (SavedGuestServer& s : next) {
        if (s.serverId == serverId) s.serverName = name;
    }
    auto saving = persist(std::move(next));
    co_await saving;
}

// ---- guest state ----

const std::vector<ChannelChatMessage>& GuestModeState::messages(const QString& key) const {
    // Shared by unknown keys and null conversations, so the method can return a reference in each
    // case. A reference to a real conversation lasts only as long as something holds that vector.
    static const std::vector<ChannelChatMessage> kNone;
    const auto it = conversations.find(key);
    return it == conversations.end() || !it->second ? kNone : *it->second;
}

void GuestModeNotifier::setChannels(const QString& serverId, QList<GuestChannelEntry> channels) {
    GuestModeState next = state();
    next.channels[serverId] = std::move(channels);
    setState(std::move(next));
}

void GuestModeNotifier::addChannel(const QString& serverId, const GuestChannelEntry& entry) {
    GuestModeState next = state();
    // operator[] may create an empty list, but only in the copy, which the early return below
    // throws away.
    QList<GuestChannelEntry>& list = next.channels[serverId];
    if (std::any_of(list.begin(), list.end(), [&](const GuestChannelEntry& e) { return e.id == entry.id; }))
        return;
    list << entry;
    setState(std::move(next));
}

void GuestModeNotifier::removeChannel(const QString& serverId, const QString& channelId) {
    GuestModeState next = state();
    if (auto it = next.channels.find(serverId); it != next.channels.end()) {
        it->second.removeIf([&](const GuestChannelEntry& e) { return e.id == channelId; });
    }
    // Messages and the older-messages flag share one key form: server "s1" and channel "c2" give
    // "s1:c2".
    next.conversations.erase(GuestModeState::key(serverId, channelId));
    next.hasMore.erase(GuestModeState::key(serverId, channelId));
    // Both ids must match, so the same channel id under another selected server keeps its
    // selection.
    if (next.selectedServer == serverId && next.selectedChannel == channelId) next.selectedChannel.reset();
    setState(std::move(next));
}

void GuestModeNotifier::removeServer(const QString& serverId) {
    GuestModeState next = state();
    next.channels.erase(serverId);
    // The colon keeps "s1" from also matching the conversations of "s10", such as "s10:c2".
    const QString prefix = serverId + ":";
    for (auto it = next.conversations.begin(); it != next.conversations.end();) {
        it = it->first.startsWith(prefix) ? next.conversations.erase(it) : std::next(it);
    }
    next.loading.erase(serverId);
    if (next.selectedServer == serverId) {
        next.selectedServer.reset();
        next.selectedChannel.reset();
    }
    if (next.expandedServer == serverId) next.expandedServer.reset();
    setState(std::move(next));
}

void GuestModeNotifier::mergeMessages(const QString& serverId, const QString& channelId,
                                      const std::vector<ChannelChatMessage>& page, bool hasMore) {
    GuestModeState next = state();
    const QString key = GuestModeState::key(serverId, channelId);
    // A copy, because the stored vector is const and may be shared with earlier states. Copying a
    // state copies only the pointers to conversations, not their messages.
    std::vector<ChannelChatMessage> merged = next.messages(key);
    for (const ChannelChatMessage& m : page) {
        const auto same = std::find_if(merged.begin(), merged.end(), [&](const ChannelChatMessage& old) {
            // A message without an id matches nothing and is always appended. Otherwise a page [b,
            // c] merged into [a, b] replaces b and adds c.
            return !m.messageId.isEmpty() && old.messageId == m.messageId;
        });
        if (same != merged.end()) {
            *same = m;
        } else {
            merged.push_back(m);
        }
    }
    // Stable, so messages that placedBefore does not order keep their sequence, those already
    // stored ahead of newly added ones.
    std::stable_sort(
        merged.begin(), merged.end(),
        [](const ChannelChatMessage& a, const ChannelChatMessage& b) { return placedBefore(a, b); });
    // State comparison looks at the pointers, so a merge that changes no message still makes a
    // state unequal to the old one.
    next.conversations[key] = std::make_shared<const std::vector<ChannelChatMessage>>(std::move(merged));
    next.hasMore[key] = hasMore;
    setState(std::move(next));
}

void GuestModeNotifier::setSenders(std::map<QString, GuestSenderProfile> senders) {
    GuestModeState next = state();
    // Replaces all senders, so the caller passes the complete map and not just additions.
    next.senders = std::move(senders);
    setState(std::move(next));
}

void GuestModeNotifier::setImages(const QString& serverId, const QByteArray& avatar,
                                  const QByteArray& banner) {
    GuestModeState next = state();
    // An empty image means no update: the earlier one stays, so this call cannot clear an image.
    if (!avatar.isEmpty()) next.avatars[serverId] = avatar;
    if (!banner.isEmpty()) next.banners[serverId] = banner;
    setState(std::move(next));
}

void GuestModeNotifier::setLoading(const QString& serverId, bool loading) {
    GuestModeState next = state();
    if (loading) {
        next.loading.insert(serverId);
    } else {
        next.loading.erase(serverId);
    }
    setState(std::move(next));
}

void GuestModeNotifier::select(std::optional<QString> serverId, std::optional<QString> channelId) {
    GuestModeState next = state();
    // Both parts are set together, so passing a server without a channel clears the old channel
    // selection.
    next.selectedServer = std::move(serverId);
    next.selectedChannel = std::move(channelId);
    setState(std::move(next));
}

void GuestModeNotifier::setExpanded(std::optional<QString> serverId) {
    GuestModeState next = state();
    next.expandedServer = std::move(serverId);
    setState(std::move(next));
}

}  // namespace tarvex

#include "moc_guest_mode_notifier.cpp"
