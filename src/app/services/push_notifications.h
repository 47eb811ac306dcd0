#pragma once
// The parts of push handling that every build shares: the conversation keys, the notification ids
// and the preview texts.

#include <QString>
#include <QStringList>
#include <cstdint>

namespace tarvex {

// "ch:" + server id + ":" + channel id, also the unread counters' and markers' channel key.
QString channelLineKey(const QString& serverId, const QString& channelId);
// FNV-1a over the low eight bits of each UTF-16 code unit, masked to 31 bits.
std::int32_t collapseId(const QString& text);
std::int32_t channelNotifId(const QString& serverId, const QString& channelId);
// The direct conversation's notification id, used both to post and to cancel.
std::int32_t peerNotifId(const QString& peerId);
QString truncatePeerId(const QString& id);
QString dmPreviewText(const QString& text, bool hasFile);
QString channelWakePreviewText(const QString& text);
// The inbox style's summary under the last three lines; empty for fewer than two lines.
QString inboxSummary(const QStringList& lines);

}  // namespace tarvex
