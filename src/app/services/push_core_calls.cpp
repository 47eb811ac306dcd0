// The process-wide push handling objects, backed by the core bridge. Kept in one file so that the
// bridge's operation headers are compiled once for them.
#include <QStandardPaths>
#include <vector>

#include "bridge/api/network.h"
#include "bridge/core_bridge.h"
#include "channel_topic_subscriber.h"
#include "app/data_directory.h"
#include "push_wake_handler.h"
#include "ui/chat/text/message_tokens.h"

namespace tarvex {

namespace {

QString fromText(const std::string& text) {
    return QString::fromStdString(text);
}

// Keeps an absent value apart from an empty one: nullopt stays nullopt, while "" becomes an empty
// QString.
std::optional<QString> fromText(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return QString::fromStdString(*text);
}

// Wraps the bridge calls as hooks that take and return Qt types. The lambdas capture nothing,
// which matters for the coroutines among them: captures live in the closure, not in the coroutine
// frame, and would dangle if the closure went away during a suspension.
PushCoreHooks corePushHooks() {
    PushCoreHooks hooks;
    hooks.emoteTokensToShortcodes = &emoteTokensToShortcodes;
    hooks.initDataDir = [] {
        // The folder is set up before its path is read and returned.
        initTarvexDataDir();
        return tarvexDataDir();
    };
    hooks.initCore = []() -> QCoro::Task<void> {
        QCoro::Task<void> init = CoreBridge::instance().init();
        co_await std::move(init);
    };
    hooks.startFetchNode =
        [](const QString& target,
           const std::optional<QString>& serverRoom) -> QCoro::Task<std::vector<PushFetchedMessage>> {
        // The arguments are references, and a coroutine frame keeps just the reference. They are
        // converted to std::string before the first co_await, so the caller's strings need not
        // survive the suspension; the hooks below follow the same rule.
        std::optional<std::string> room;
        if (serverRoom) room = serverRoom->toStdString();
        auto fetching = api::startFetchNode(target.toStdString(), room);
        const wire::List<wire::FetchedMessage> fetched = co_await fetching;
        std::vector<PushFetchedMessage> messages;
        for (const wire::FetchedMessage& message : fetched) {
            // Filled by position, so the order here must match the members of PushFetchedMessage.
            messages.push_back({fromText(message.senderId), fromText(message.text), message.timestamp,
                                fromText(message.messageId), fromText(message.attachment),
                                fromText(message.serverId), fromText(message.channelId)});
        }
        co_return messages;
    };
    hooks.getPushProfile = [](const QString& senderId) -> QCoro::Task<std::optional<PushSenderProfile>> {
        auto asking = api::getPushProfile(senderId.toStdString());
        const std::optional<wire::PushProfile> profile = co_await asking;
        if (!profile) co_return std::nullopt;
        PushSenderProfile result{fromText(profile->displayName), std::nullopt};
        // A profile without a picture still yields its name, with the avatar left at nullopt.
        // QByteArray copies the bytes by explicit length, so zero bytes inside the picture are
        // kept and the result does not depend on `profile`, which ends with this coroutine.
        if (profile->avatar) {
            const std::vector<std::uint8_t>& bytes = profile->avatar->items();
            result.avatar = QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        }
        co_return result;
    };
    hooks.identityFor = [](const QString& senderId) -> QCoro::Task<QString> {
        auto resolving = api::identityFor(senderId.toStdString());
        const std::string identity = co_await resolving;
        co_return fromText(identity);
    };
    hooks.getPushChannelMeta = [](const QString& serverId,
                                  const QString& channelId) -> QCoro::Task<std::optional<PushChannelInfo>> {
        auto asking = api::getPushChannelMeta(serverId.toStdString(), channelId.toStdString());
        const std::optional<wire::PushChannelMeta> meta = co_await asking;
        if (!meta) co_return std::nullopt;
        co_return PushChannelInfo{fromText(meta->serverName), fromText(meta->channelName),
                                  fromText(meta->notifyLevel)};
    };
    return hooks;
}

}  // namespace

PushWakeHandler& PushWakeHandler::instance() {
    // Declared before the handler that is given it: statics are destroyed in reverse order, so the
    // transport is still there while the handler is torn down. The inbox path is worked out once,
    // on the first call; a documents folder of /home/u/Documents gives /home/u/Documents/tarvex.
    static UnavailablePushTransport transport;
    static PushWakeHandler handler(
        corePushHooks(), transport,
        PushInbox(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/tarvex"));
    return handler;
}

ChannelTopicSubscriber& ChannelTopicSubscriber::instance() {
    static ChannelTopicSubscriber subscriber(
        [](const QString& serverId, const QStringList& channelIds) -> QCoro::Task<void> {
            // Copies the ids in their given order before the co_await, then moves the vector into
            // the wire list; an empty list is still sent.
            std::vector<std::string> ids;
            for (const QString& id : channelIds) ids.push_back(id.toStdString());
            auto subscribing =
                api::subscribeChannels(serverId.toStdString(), wire::List<std::string>(std::move(ids)));
            co_await subscribing;
        });
    return subscriber;
}

}  // namespace tarvex
