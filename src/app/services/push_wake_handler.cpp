/*
 * Turns one push data map into notifications, choosing the direct message or the channel path by
 * its "type". Both paths start the core, look up names, fetch messages, merge them into the inbox
 * and post the merged lines; where a step fails, a less detailed notification is posted instead.
 * The conversation key links the steps: it selects the inbox lines and yields the notification id,
 * so a later push replaces the earlier notification. The handler may be destroyed while a
 * coroutine is suspended, so the coroutines hold a `QPointer` to it and test that before using
 * members again after an await.
 */
#include "push_wake_handler.h"

#include <QPointer>
#include <algorithm>
#include <exception>
#include <stdexcept>

#include "push_notifications.h"
#include "app/models/qt_text.h"

namespace tarvex {

namespace {

constexpr const char* kDmGroup = "tarvex_dm_group";
constexpr const char* kChannelGroup = "tarvex_channel_group";

// Rethrows the exception being handled to read its text, so it may be called only inside a catch
// block; a bare `throw` with no active exception ends the process.
QString currentErrorText() {
    try {
        throw;
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return "unknown error";
    }
}

// Keeps an absent key apart from an empty value in the log: the first reads "null", the second
// shows nothing.
QString orNull(const PushData& message, const QString& key) {
    return message.contains(key) ? message.value(key) : QString("null");
}

}  // namespace

PushWakeHandler::PushWakeHandler(PushCoreHooks hooks, PushTransport& transport, PushInbox inbox)
    : _hooks(std::move(hooks)), _transport(transport), _inbox(std::move(inbox)) {}

QString PushWakeHandler::shortcodes(const QString& text) const {
    return _hooks.emoteTokensToShortcodes ? _hooks.emoteTokensToShortcodes(text) : text;
}

QCoro::Task<void> PushWakeHandler::firebaseBackgroundHandler(PushData message) {
    // `this` is not kept alive by the coroutine frame, but `self` turns null when the object is
    // destroyed, so even the catch block can tell whether logging is still possible.
    QPointer<PushWakeHandler> self(this);
    try {
        QCoro::Task<void> run = handle(std::move(message));
        co_await std::move(run);
    } catch (...) {
        // Each step catches its own failures; this keeps anything left from ending the context.
        if (self) pushLog("Handler FAILED: " + currentErrorText());
    }
}

// Runs the direct message path itself and hands "channel_wake" to its own coroutine. Other types,
// an absent one included, are treated as direct messages. Unless the sender is missing, this path
// ends in exactly one of two ways: the fetched lines are shown, or a "Sent you a message"
// notification is.
QCoro::Task<void> PushWakeHandler::handle(PushData message) {
    QPointer<PushWakeHandler> self(this);
    try {
        _transport.initPlatform();
    } catch (...) {
        // The handler goes on without it.
    }
    const QString type = message.value("type");
    pushLog("Handler started, type=" + orNull(message, "type") + " sender=" + orNull(message, "sender") +
            " server=" + orNull(message, "server") + " channel=" + orNull(message, "channel"));
    if (type == "channel_wake") {
        QCoro::Task<void> wake = handleChannelWake(std::move(message));
        co_await std::move(wake);
        co_return;
    }
    const QString sender = message.value("sender");
    // Without a sender there is no one to look up, fetch from or derive an id for, so the core is
    // not started at all.
    if (sender.isEmpty()) {
        pushLog("No sender in payload, showing generic");
        showGenericNotification();
        co_return;
    }
    QCoro::Task<bool> starting = initCoreForBackground();
    const bool ready = co_await std::move(starting);
    if (!self) co_return;
    // These defaults let the fallback work with no core: the shortened id is the title and the
    // full id the key.
    DmSender who{truncatePeerId(sender), std::nullopt, sender};
    if (ready) {
        QCoro::Task<DmSender> resolving = resolveDmPushProfile(sender);
        who = co_await std::move(resolving);
        if (!self) co_return;
    }
    bool shown = false;
    if (ready) {
        QCoro::Task<bool> fetching = fetchAndShowDmContent(sender, who);
        shown = co_await std::move(fetching);
        if (!self) co_return;
    }
    // Covers a core that did not start, a failed fetch and a fetch with no messages. The name,
    // avatar and key resolved so far are still used, so a later populated notification under the
    // same key replaces this one.
    if (!shown) {
        showNotification(who.avatar, "Sent you a message", who.key, who.name);
        pushLog("Fallback notification shown: " + who.name);
    }
    pushLog("Handler complete");
}

// Reports failure as false and does not throw, so callers can go on to their fallbacks. The data
// folder is prepared on each call, before the check for a core that is already running.
QCoro::Task<bool> PushWakeHandler::initCoreForBackground() {
    QPointer<PushWakeHandler> self(this);
    try {
        if (!_hooks.initDataDir) throw std::runtime_error("no data folder");
        pushLog("Data dir initialized: " + _hooks.initDataDir());
        if (_coreReadyInBackground) {
            pushLog("Core bridge reused (already initialized in this context)");
            co_return true;
        }
        // The inner try separates "already running" from real failures. The flag belongs to this
        // handler, so a core started elsewhere in the process is noticed only through the error it
        // raises here.
        try {
            if (!_hooks.initCore) throw std::runtime_error("no core bridge");
            QCoro::Task<void> init = _hooks.initCore();
            co_await std::move(init);
            if (!self) co_return false;
            _coreReadyInBackground = true;
            pushLog("Core bridge initialized");
        } catch (...) {
            if (!self) co_return false;
            const QString error = currentErrorText();
            const QString lower = error.toLower();
            // The comparison is on lower-cased text, so "Already initialized" matches "already
            // init" and counts as ready. Other errors are rethrown to the outer catch, which logs
            // them and gives false. These phrases must keep matching the core's wording, or a
            // running core would be taken for a failed one.
            if (!lower.contains("should not initialize") && !lower.contains("already init") &&
                !lower.contains("already been initialised"))
                throw;
            _coreReadyInBackground = true;
            pushLog("Core bridge reported already initialized: " + error);
        }
        co_return true;
    } catch (...) {
        if (self) pushLog("Core init FAILED: " + currentErrorText());
        co_return false;
    }
}

// Makes two independent lookups, and failure of either still gives a usable sender. If the profile
// lookup throws, the identity lookup is skipped and the defaults are returned.
QCoro::Task<PushWakeHandler::DmSender> PushWakeHandler::resolveDmPushProfile(QString sender) {
    QPointer<PushWakeHandler> self(this);
    DmSender who{truncatePeerId(sender), std::nullopt, sender};
    try {
        QCoro::Task<std::optional<PushSenderProfile>> asking = _hooks.getPushProfile(sender);
        const std::optional<PushSenderProfile> profile = co_await std::move(asking);
        if (!self) co_return who;
        const bool hasAvatar = profile && profile->avatar && !profile->avatar->isEmpty();
        pushLog("getPushProfile: name=" + (profile ? profile->displayName : QString("null")) +
                ", hasAvatar=" + flag(hasAvatar));
        // An empty display name does not replace the shortened id, so the title is not left blank.
        if (profile && !profile->displayName.isEmpty()) who.name = profile->displayName;
        if (hasAvatar) who.avatar = profile->avatar;
    } catch (...) {
        if (self) pushLog("getPushProfile FAILED: " + currentErrorText());
        co_return DmSender{truncatePeerId(sender), std::nullopt, sender};
    }
    try {
        QCoro::Task<QString> resolving = _hooks.identityFor(sender);
        const QString identity = co_await std::move(resolving);
        // The key decides both the inbox entry and the notification id, so senders that resolve to
        // the same identity share one notification. After this await only locals are touched,
        // which is why `self` is not tested here.
        if (!identity.isEmpty()) who.key = identity;
    } catch (...) {
        // The sending device's id stays the key.
    }
    co_return who;
}

// False means that nothing was shown and tells `handle` to post its fallback. Errors from the
// inbox or from posting end up in the same catch as fetch errors, so a malformed stored
// conversation also leads to the fallback.
QCoro::Task<bool> PushWakeHandler::fetchAndShowDmContent(QString sender, DmSender who) {
    QPointer<PushWakeHandler> self(this);
    try {
        pushLog("Starting fetch for " + sender + "...");
        QCoro::Task<std::vector<PushFetchedMessage>> fetching = _hooks.startFetchNode(sender, std::nullopt);
        const std::vector<PushFetchedMessage> messages = co_await std::move(fetching);
        if (!self) co_return false;
        pushLog("Fetch returned " + QString::number(messages.size()) + " messages");
        if (messages.empty()) co_return false;
        std::vector<std::pair<QString, QString>> entries;
        for (const PushFetchedMessage& message : messages) {
            entries.emplace_back(message.messageId,
                                 dmPreviewText(message.text, message.attachment.has_value()));
        }
        const QStringList lines = _inbox.accumulateLines(who.key, entries);
        // The body is the last merged line, while the full list feeds the inbox style. The list
        // can't be empty here, because at least one entry was merged.
        showNotification(who.avatar, lines.value(lines.size() - 1), who.key, who.name, lines);
        pushLog("Populated notification shown with " + QString::number(lines.size()) + " line(s)");
        co_return true;
    } catch (...) {
        if (self) pushLog("Fetch FAILED: " + currentErrorText());
        co_return false;
    }
}

// Works in a fixed order: read the channel's notify level, drop the wake if it is muted, fetch,
// post banners, then fall back if none was posted. The level comes first so that a muted wake
// costs no fetch.
QCoro::Task<void> PushWakeHandler::handleChannelWake(PushData message) {
    QPointer<PushWakeHandler> self(this);
    ChannelWake wake;
    wake.sender = message.value("sender");
    wake.server = message.value("server");
    wake.channel = message.value("channel");
    wake.mention = message.value("mention") == "1";
    // Until the core says otherwise the channel counts as unmuted, so a failed lookup leads to a
    // notification and not to silence.
    wake.level = "all";
    if (wake.server.isEmpty()) {
        pushLog("channel_wake: no server in payload — ignored");
        co_return;
    }
    QCoro::Task<bool> starting = initCoreForBackground();
    wake.ready = co_await std::move(starting);
    if (!self) co_return;
    if (wake.ready) {
        try {
            QCoro::Task<std::optional<PushChannelInfo>> asking =
                _hooks.getPushChannelMeta(wake.server, wake.channel);
            const std::optional<PushChannelInfo> meta = co_await std::move(asking);
            if (!self) co_return;
            if (meta) {
                wake.serverName = meta->serverName;
                wake.channelName = meta->channelName;
                wake.level = meta->notifyLevel;
            }
        } catch (...) {
            if (!self) co_return;
            pushLog("getPushChannelMeta FAILED: " + currentErrorText());
        }
    }
    // With level "mentions", a wake whose mention field is "1" goes on, and one with any other
    // value ends here.
    if (wake.level == "nothing" || (wake.level == "mentions" && !wake.mention)) {
        pushLog("channel_wake: muted locally (level=" + wake.level + " mention=" + flag(wake.mention) +
                ") — dropped");
        co_return;
    }
    ChannelMessages byChannel;
    if (wake.ready) {
        QCoro::Task<ChannelMessages> fetching = fetchChannelWakeMessages(wake.sender, wake.server);
        byChannel = co_await std::move(fetching);
        if (!self) co_return;
    }
    // Shared by the banners and the fallback, so a sender already looked up for a banner is not
    // asked for again.
    NameCache names;
    bool posted = false;
    try {
        // The arguments go by reference into another coroutine. That holds because they live in
        // this frame, which stays suspended until the task is done.
        QCoro::Task<bool> posting = postChannelWakeBanners(byChannel, wake, names);
        posted = co_await std::move(posting);
    } catch (...) {
        // A damaged inbox must not cost the user the notification: the fallback still says so.
        if (!self) co_return;
        pushLog("channel_wake: banners FAILED: " + currentErrorText());
    }
    // False also covers an empty fetch, a core that is not ready and banners that were all muted
    // by their own levels. The fallback uses the id of the wake's channel, so it replaces a
    // notification already up for that channel.
    if (!self || posted) co_return;
    QCoro::Task<void> fallback = showChannelWakeFallback(wake, names);
    co_await std::move(fallback);
}

// Groups the pulled messages by channel, since one fetch may bring messages for several channels
// of the server. A failure is logged and the groups built so far, usually none, are returned.
QCoro::Task<PushWakeHandler::ChannelMessages> PushWakeHandler::fetchChannelWakeMessages(QString sender,
                                                                                        QString server) {
    QPointer<PushWakeHandler> self(this);
    ChannelMessages byChannel;
    try {
        QCoro::Task<std::vector<PushFetchedMessage>> fetching =
            _hooks.startFetchNode(sender.isEmpty() ? server : sender, server);
        const std::vector<PushFetchedMessage> messages = co_await std::move(fetching);
        if (!self) co_return byChannel;
        pushLog("channel fetch returned " + QString::number(messages.size()) + " message(s)");
        for (const PushFetchedMessage& message : messages) {
            // Also skips a message with no server id, because an empty optional compares unequal
            // to `server`.
            if (!message.channelId || message.serverId != server) continue;
            // A vector searched in order, and not a hash, keeps the channels in order of first
            // appearance and the messages within each in fetch order.
            auto group = std::find_if(byChannel.begin(), byChannel.end(),
                                      [&](const auto& entry) { return entry.first == *message.channelId; });
            if (group == byChannel.end()) group = byChannel.insert(byChannel.end(), {*message.channelId, {}});
            group->second.push_back(message);
        }
    } catch (...) {
        if (self) pushLog("channel fetch FAILED: " + currentErrorText());
    }
    co_return byChannel;
}

// Gives a channel's name and notify level. The wake's own channel reuses what `handleChannelWake`
// already read; others are looked up here, with an empty name and level "all" if that fails.
QCoro::Task<std::pair<QString, QString>> PushWakeHandler::channelWakeBannerMeta(QString channel,
                                                                                const ChannelWake& wake) {
    if (channel == wake.channel) co_return std::pair{wake.channelName, wake.level};
    std::pair<QString, QString> meta{QString(), "all"};
    if (!wake.ready) co_return meta;
    try {
        QCoro::Task<std::optional<PushChannelInfo>> asking = _hooks.getPushChannelMeta(wake.server, channel);
        const std::optional<PushChannelInfo> info = co_await std::move(asking);
        if (info) meta = {info->channelName, info->notifyLevel};
    } catch (...) {
        // The channel is shown with no name at the level "all".
    }
    co_return meta;
}

// Posts one banner per unmuted channel and tells whether any was posted. Inbox errors are not
// caught here: they leave the loop and reach `handleChannelWake`, which then turns to the
// fallback.
QCoro::Task<bool> PushWakeHandler::postChannelWakeBanners(const ChannelMessages& byChannel,
                                                          const ChannelWake& wake, NameCache& names) {
    QPointer<PushWakeHandler> self(this);
    bool posted = false;
    for (const auto& [channel, messages] : byChannel) {
        QCoro::Task<std::pair<QString, QString>> reading = channelWakeBannerMeta(channel, wake);
        const auto [name, level] = co_await std::move(reading);
        if (!self) co_return posted;
        // The mention flag speaks only for the channel named in the push. If that is channel A and
        // the fetch also brings messages for B at level "mentions", A is shown and B is skipped.
        if (level == "nothing" || (level == "mentions" && !(wake.mention && channel == wake.channel)))
            continue;
        std::vector<std::pair<QString, QString>> entries;
        for (const PushFetchedMessage& message : messages) {
            QCoro::Task<QString> naming = channelWakeNameOf(message.senderId, names);
            const QString senderName = co_await std::move(naming);
            if (!self) co_return posted;
            // The sender's name is stored as part of the line, so a later wake lists it without
            // another lookup, and a changed name does not alter lines already kept.
            entries.emplace_back(message.messageId, senderName + ": " + channelWakePreviewText(message.text));
        }
        const QStringList lines = _inbox.accumulateLines(channelLineKey(wake.server, channel), entries);
        QString title = wake.serverName.isEmpty() ? QString("Server") : wake.serverName;
        if (!name.isEmpty()) title += " • #" + name;
        const QString body = lines.isEmpty() ? QString("New messages") : lines.last();
        showChannelNotification(body, channel, wake.server, title, lines);
        posted = true;
    }
    co_return posted;
}

// Resolves a sender's display name through the cache. The shortened id is cached as well when the
// lookup fails, so a failing sender is asked for once per wake and not once per message.
QCoro::Task<QString> PushWakeHandler::channelWakeNameOf(QString senderId, NameCache& names) {
    if (const auto cached = names.constFind(senderId); cached != names.constEnd()) co_return *cached;
    QPointer<PushWakeHandler> self(this);
    QString name = truncatePeerId(senderId);
    try {
        QCoro::Task<std::optional<PushSenderProfile>> asking = _hooks.getPushProfile(senderId);
        const std::optional<PushSenderProfile> profile = co_await std::move(asking);
        if (profile && !profile->displayName.isEmpty()) name = profile->displayName;
    } catch (...) {
        // The shortened id stands in for the name.
    }
    if (self) names.insert(senderId, name);
    co_return name;
}

// Posts a notification that needs no fetched message and does not touch the inbox. Passing no
// lines makes it a plain one.
QCoro::Task<void> PushWakeHandler::showChannelWakeFallback(const ChannelWake& wake, NameCache& names) {
    QPointer<PushWakeHandler> self(this);
    QString senderName;
    if (!wake.sender.isEmpty()) {
        QCoro::Task<QString> naming = channelWakeNameOf(wake.sender, names);
        senderName = co_await std::move(naming);
        if (!self) co_return;
    }
    const QString serverTitle = wake.serverName.isEmpty() ? QString("Server") : wake.serverName;
    // With both names known the title is like "Home • #general"; without a channel name it is
    // "Home", and with neither it is "Tarvex". A channel name alone gives "Server • #general".
    const QString title = !wake.channelName.isEmpty()  ? serverTitle + " • #" + wake.channelName
                          : !wake.serverName.isEmpty() ? wake.serverName
                                                       : QString("Tarvex");
    QString body;
    if (wake.mention) {
        body = senderName.isEmpty() ? QString("You were mentioned") : senderName + " mentioned you";
    } else {
        body = senderName.isEmpty() ? QString("New messages") : senderName + " sent a message";
    }
    showChannelNotification(body, wake.channel, wake.server, title);
    pushLog("channel_wake: fallback notification shown");
}

// Builds the parts that direct and channel notifications share; the callers add id, title, payload
// and grouping. It also readies the notification platform, so it has to run before `show`.
PushNotification PushWakeHandler::composed(const QString& body, const QStringList& lines, bool silent) const {
    _transport.initNotifications();
    PushNotification notification;
    notification.body = shortcodes(body);
    QStringList shown;
    for (const QString& line : lines) shown << shortcodes(line);
    // A single line is already the body, so it stays a plain notification. With five lines the
    // last three are listed, the number is 5 and the summary reads "+2 more · 5 new messages".
    if (shown.size() >= 2) {
        notification.inboxLines = shown.mid(std::max<qsizetype>(0, shown.size() - 3));
        notification.inboxSummary = inboxSummary(shown);
        notification.number = int(shown.size());
    }
    notification.silent = silent;
    return notification;
}

// Id, payload and thread all come from `key`, so a repeated call for the same conversation
// replaces its notification and does not add one.
void PushWakeHandler::showNotification(const std::optional<QByteArray>& avatar, const QString& body,
                                       const QString& key, const QString& title, const QStringList& lines,
                                       bool silent) {
    PushNotification notification = composed(body, lines, silent);
    notification.id = peerNotifId(key);
    notification.title = title;
    notification.payload = key;
    notification.groupKey = kDmGroup;
    if (avatar && !avatar->isEmpty()) notification.largeIcon = *avatar;
    notification.threadId = key;
    _transport.show(notification);
}

void PushWakeHandler::showChannelNotification(const QString& body, const QString& channelId,
                                              const QString& serverId, const QString& title,
                                              const QStringList& lines, bool silent) {
    PushNotification notification = composed(body, lines, silent);
    notification.id = channelNotifId(serverId, channelId);
    notification.title = title;
    notification.payload = "channel:" + serverId + ":" + channelId;
    notification.groupKey = kChannelGroup;
    // The thread is the server and not the channel, so banners from several channels of one server
    // share a thread while keeping separate ids.
    notification.threadId = serverId;
    _transport.show(notification);
}

void PushWakeHandler::showGenericNotification() {
    _transport.initNotifications();
    PushNotification notification;
    // With a fixed id, repeated pushes without a sender replace one another and do not pile up.
    notification.id = 0;
    notification.title = "Tarvex";
    notification.body = "You have a new message";
    notification.groupKey = kDmGroup;
    notification.wholeGroupAlerts = true;
    _transport.show(notification);
}

// Uses the same key and id functions as posting, so both arguments must match those of the push.
// Dropping the lines keeps the next wake from listing messages from before the dismissal.
void PushWakeHandler::dismissChannelNotification(const QString& serverId, const QString& channelId) {
    _inbox.clearNotificationLines(channelLineKey(serverId, channelId));
    _transport.cancel(channelNotifId(serverId, channelId));
}

// `peerId` must be the key the notification was posted under: the resolved identity where there
// was one, otherwise the sending device's id. Another id hashes to a different number and leaves
// the notification up.
void PushWakeHandler::dismissPeerNotification(const QString& peerId) {
    _transport.cancel(peerNotifId(peerId));
}

}  // namespace tarvex
