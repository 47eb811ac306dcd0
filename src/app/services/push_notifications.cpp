/*
 * Derives the stable strings and numbers that tie a conversation to its notification, and shortens
 * message text for display. The functions are pure, so posting and cancelling can compute an id
 * separately and still agree. Changing a hash or its input would leave notifications already on
 * screen out of reach of a later cancel.
 */
#include "push_notifications.h"

#include <algorithm>

namespace tarvex {

namespace {

constexpr int kPreviewLimit = 200;

// Counts UTF-16 units without the dots: 200 units pass unchanged, 201 become 200 plus "...".
QString clipped(const QString& text) {
    return text.size() > kPreviewLimit ? text.left(kPreviewLimit) + "..." : text;
}

// Only the start is tested, so text following a "[file:" tag is not shown either.
bool isImageOnly(const QString& text) {
    return text.isEmpty() || text.startsWith("[file:");
}

}  // namespace

QString channelLineKey(const QString& serverId, const QString& channelId) {
    return "ch:" + serverId + ":" + channelId;
}

std::int32_t collapseId(const QString& text) {
    std::uint32_t hash = 2166136261u;
    for (const QChar c : text) {
        hash ^= std::uint32_t(c.unicode() & 0xFF);
        hash *= 16777619u;
    }
    // Clearing the top bit keeps the id from being negative once it is signed.
    return std::int32_t(hash & 0x7FFFFFFFu);
}

std::int32_t channelNotifId(const QString& serverId, const QString& channelId) {
    return collapseId(serverId + ":" + channelId);
}

std::int32_t peerNotifId(const QString& peerId) {
    // Over the UTF-8 bytes, so ids that differ only above the low byte do not collide.
    std::uint32_t hash = 2166136261u;
    for (const char byte : peerId.toUtf8()) {
        hash ^= std::uint8_t(byte);
        hash *= 16777619u;
    }
    return std::int32_t(hash & 0x7FFFFFFFu);
}

QString truncatePeerId(const QString& id) {
    return id.size() <= 12 ? id : id.left(12) + "...";
}

// `hasFile` matters only when there is real text: "hello" with a file gains the image mark in
// front, while empty text is reported as an image whether or not a file is attached.
QString dmPreviewText(const QString& text, bool hasFile) {
    if (isImageOnly(text)) return "📷 Image";
    const QString preview = clipped(text);
    return hasFile ? "📷 " + preview : preview;
}

QString channelWakePreviewText(const QString& text) {
    return isImageOnly(text) ? "📷 Image" : clipped(text);
}

QString inboxSummary(const QStringList& lines) {
    if (lines.size() < 2) return {};
    // Three lines are visible in the inbox style, so five give "+2 more · 5 new messages" and
    // three give "3 new messages".
    const int hidden = std::max<int>(0, int(lines.size()) - 3);
    const QString count = QString::number(lines.size()) + " new messages";
    return hidden > 0 ? "+" + QString::number(hidden) + " more · " + count : count;
}

}  // namespace tarvex
