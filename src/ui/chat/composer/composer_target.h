#pragma once
// Which conversation a composer writes to: a direct conversation (peer id) or a channel (server
// id, channel id). A channel whose server id begins with "conf:" is a meeting's chat.

#include <QString>

namespace tarvex {

struct ComposerTarget {
    enum class Kind { direct, channel };

    Kind kind = Kind::direct;
    QString peerId;
    QString serverId;
    QString channelId;
    // The name the hint shows for a meeting chat (the meeting's title); a server channel's name
    // comes from the channel list.
    QString channelName;

    static ComposerTarget direct(QString peerId) { return {Kind::direct, std::move(peerId), {}, {}, {}}; }
    static ComposerTarget channel(QString serverId, QString channelId, QString channelName = {}) {
        return {Kind::channel, {}, std::move(serverId), std::move(channelId), std::move(channelName)};
    }

    bool isChannel() const { return kind == Kind::channel; }
    bool isMeetingChat() const { return isChannel() && serverId.startsWith(QLatin1String("conf:")); }
    // The typing signal's arguments: an empty server id and the peer for a direct conversation.
    QString typingServerId() const { return isChannel() ? serverId : QString(); }
    QString typingTarget() const { return isChannel() ? channelId : peerId; }

    bool operator==(const ComposerTarget&) const = default;
};

}  // namespace tarvex
