#pragma once
// The rules every message list shares, without widgets: grouping, date separators and their
// day labels, where the unread divider goes, who counts as typing and how the typing line reads,
// the jump pill's text and which messages may be tiled as a sticker run.
//
// A pane keeps messages in chronological order (index 0 the oldest); the list shows them
// reversed (list index 0 the newest, at the bottom): list index = count - 1 - chronological.

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tarvex {

inline constexpr int kGroupWindowMinutes = 5;

// Whether a message joins the group of the one before it. Senders are compared only when
// `currentSenderId` is given; a missing previous sender never equals.
bool shouldGroup(bool isOwn, const QDateTime& time, bool previousIsOwn, const QDateTime& previousTime,
                 const std::optional<QString>& currentSenderId = std::nullopt,
                 const std::optional<QString>& previousSenderId = std::nullopt);

bool shouldShowDateSeparator(const QDateTime& time, const std::optional<QDateTime>& previousTime);

// "Today", "Yesterday", else e.g. "March 7, 2025"; `now` defaults to the current local time.
QString chatDayLabel(const QDate& date, const QDateTime& now = QDateTime::currentDateTime());

// The chronological index above which the divider stands: the first message by someone else
// after the last one seen (`markerId`); none without a marker or messages.
std::optional<int> unreadDividerIndex(int count, const std::optional<QString>& markerId,
                                      const std::function<bool(int)>& isOwnAt,
                                      const std::function<QString(int)>& idAt);

inline int toListIndex(int count, int chronologicalIndex) {
    return count - 1 - chronologicalIndex;
}

// Whether a typing peer id is the user: through the linked identity, one of the user's devices
// or this device.
struct TypingIdentityContext {
    std::function<QString(const QString&)> identityOf;
    std::function<bool(const QString&, const QString&)> sameIdentity;
    QString ownPeerId;
    QSet<QString> ownDevicePeerIds;
    std::optional<QString> thisDevicePeerId;
};
// The identities of the people typing, the user left out; two devices of one person count once.
QSet<QString> typingIdentities(const QSet<QString>& typingPeerIds, const TypingIdentityContext& context);

// The names the typing line shows, in both layouts: each typing device as its person (the user's
// own devices left out), named by `nameOf`, one entry for people of the same name, sorted.
QStringList typingLineNames(const QSet<QString>& typingPeerIds, const TypingIdentityContext& context,
                            const std::function<QString(const QString&)>& nameOf);
QString typingLineText(const QStringList& names);
QString unreadJumpPillText(int count);
// What the jump pill of a conversation read further up counts, in both layouts: the
// conversation's unread count, or, where the unread holder keeps none (a muted conversation
// counts nothing), the messages that arrived meanwhile and wait below the list's end.
int unreadJumpPillCount(int unreadCount, int heldBack);
// Accessibility label of the unread divider.
QString unreadDividerLabel(const std::optional<QDate>& date,
                           const QDateTime& now = QDateTime::currentDateTime());

bool stickerTileCandidate(bool hasAttachment, bool hasReactions, bool hasReplyTarget, bool isEdited,
                          const QString& text);

// Per-row selection areas are needed when the window is scaled.
bool selectionMustBeScopedToRows(double windowScale);

// The right inset of separators and dividers: 2 beside the scroll rail, 16 otherwise.
inline int separatorRightInset(bool railGutter) {
    return railGutter ? 2 : 16;
}

// The typing dots' opacity for dot `index` (0..2) at shared phase `t` (0..1).
double typingDotOpacity(int index, double t);

}  // namespace tarvex
