/*
 * Answers the questions a message list asks while building its rows, from plain values and
 * callbacks, with nothing kept between calls. The grouping and date rules compare a message with
 * the one before it. The typing functions form a chain: typingIdentities reduces devices to
 * people, typingLineNames names them and typingLineText words the line. The unread functions place
 * the divider and word both it and the jump pill.
 */
#include "message_list_rules.h"

#include <algorithm>
#include <cmath>

#include "message_tokens.h"

namespace tarvex {

bool shouldGroup(bool isOwn, const QDateTime& time, bool previousIsOwn, const QDateTime& previousTime,
                 const std::optional<QString>& currentSenderId,
                 const std::optional<QString>& previousSenderId) {
    if (isOwn != previousIsOwn) return false;
    if (currentSenderId && (!previousSenderId || *previousSenderId != *currentSenderId)) return false;
    // Whole minutes: a gap of 4:59.999 counts as 4 and groups, one of 5:00 does not. Taking the
    // absolute value lets messages with slightly reversed times group too.
    const qint64 minutes = previousTime.msecsTo(time) / 60000;  // truncated toward zero
    return std::abs(minutes) < kGroupWindowMinutes;
}

bool shouldShowDateSeparator(const QDateTime& time, const std::optional<QDateTime>& previousTime) {
    if (!previousTime) return true;
    // Both times are converted first, so the day changes at local midnight even for times held in
    // UTC.
    return time.toLocalTime().date() != previousTime->toLocalTime().date();
}

QString chatDayLabel(const QDate& date, const QDateTime& now) {
    static const char* const kMonths[] = {"January",   "February", "March",    "April",
                                          "May",       "June",     "July",     "August",
                                          "September", "October",  "November", "December"};
    // Calendar days, not 24-hour spans: across a daylight-saving change a 23-hour day still
    // makes yesterday "Yesterday".
    const qint64 days = date.daysTo(now.toLocalTime().date());
    if (days == 0) return QStringLiteral("Today");
    if (days == 1) return QStringLiteral("Yesterday");
    // Also reached for a future date, where `days` is negative.
    return QStringLiteral("%1 %2, %3")
        .arg(QString::fromLatin1(kMonths[date.month() - 1]))
        .arg(date.day())
        .arg(date.year());
}

std::optional<int> unreadDividerIndex(int count, const std::optional<QString>& markerId,
                                      const std::function<bool(int)>& isOwnAt,
                                      const std::function<QString(int)>& idAt) {
    if (!markerId || count == 0) return std::nullopt;
    int start = 0;
    if (!markerId->isEmpty()) {
        // Searched from the newest end, so the last match wins. An empty or unknown marker leaves
        // `start` at 0, and the first message by someone else gets the divider. With 5 messages,
        // the marker at 2 and an own message at 3, the result is 4.
        for (int i = count - 1; i >= 0; --i) {
            if (idAt(i) == *markerId) {
                start = i + 1;
                break;
            }
        }
    }
    for (int i = start; i < count; ++i) {
        if (!isOwnAt(i)) return i;
    }
    return std::nullopt;
}

QSet<QString> typingIdentities(const QSet<QString>& typingPeerIds, const TypingIdentityContext& c) {
    const QString own = c.identityOf ? c.identityOf(c.ownPeerId) : c.ownPeerId;
    QSet<QString> out;
    for (const auto& x : typingPeerIds) {
        const QString identity = c.identityOf ? c.identityOf(x) : x;
        // The device checks use the raw peer id, so the user's own devices are left out even when
        // identityOf does not map them to the own identity.
        const bool isMe = identity == own || (c.sameIdentity && c.sameIdentity(x, own)) ||
                          c.ownDevicePeerIds.contains(x) || (c.thisDevicePeerId && x == *c.thisDevicePeerId);
        if (!isMe) out.insert(identity);
    }
    return out;
}

QStringList typingLineNames(const QSet<QString>& typingPeerIds, const TypingIdentityContext& context,
                            const std::function<QString(const QString&)>& nameOf) {
    QStringList names;
    for (const QString& identity : typingIdentities(typingPeerIds, context)) {
        const QString name = nameOf(identity);
        if (!names.contains(name)) names << name;
    }
    // A QSet has no fixed order; without the sort the names could change places between rebuilds.
    names.sort();
    return names;
}

QString typingLineText(const QStringList& names) {
    switch (names.size()) {
        case 1:
            return names[0] + QStringLiteral(" is typing");
        case 2:
            return names[0] + QStringLiteral(" and ") + names[1] + QStringLiteral(" are typing");
        case 3:
            return names[0] + QStringLiteral(", ") + names[1] + QStringLiteral(", and ") + names[2] +
                   QStringLiteral(" are typing");
        // An empty list lands here too, so callers must check for names before showing the line.
        default:
            return QStringLiteral("Several people are typing");
    }
}

QString unreadJumpPillText(int count) {
    if (count == 1) return QStringLiteral("1 new message");
    return QString::number(count) + QStringLiteral(" new messages");
}

// The unread count wins whenever it is at least 1: (3, 7) gives 3, (0, 7) gives 7. A negative
// heldBack is shown as 0.
int unreadJumpPillCount(int unreadCount, int heldBack) {
    return unreadCount >= 1 ? unreadCount : std::max(0, heldBack);
}

QString unreadDividerLabel(const std::optional<QDate>& date, const QDateTime& now) {
    if (!date) return QStringLiteral("New messages");
    return QStringLiteral("New messages, ") + chatDayLabel(*date, now);
}

bool stickerTileCandidate(bool hasAttachment, bool hasReactions, bool hasReplyTarget, bool isEdited,
                          const QString& text) {
    // The flags are tested first, which spares most of the work of matching the text.
    if (hasAttachment || hasReactions || hasReplyTarget || isEdited) return false;
    return isStickerOnlyMessage(text);
}

bool selectionMustBeScopedToRows(double windowScale) {
    // The tolerance absorbs rounding: 1.0005 still counts as unscaled, 1.25 does not.
    return std::abs(windowScale - 1.0) >= 0.001;
}

double typingDotOpacity(int index, double t) {
    // Each dot runs 0.2 of the phase behind the one before, so the peaks fall at 0.5, 0.7 and 0.9.
    // The level rises and falls linearly, and opacity stays between 0.4 and 1.
    const double p = std::clamp(t - 0.2 * index, 0.0, 1.0);
    const double level = p < 0.5 ? 2 * p : 1 - 2 * (p - 0.5);
    return 0.4 + 0.6 * level;
}

}  // namespace tarvex
