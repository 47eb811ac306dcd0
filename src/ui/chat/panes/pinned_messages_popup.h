#pragma once
// The popup of a channel's pinned messages that are loaded in its pane, newest first: a day
// line above each new day, the sender and time, and a short body. It only shows; pinning is a
// message action.

#include <QString>
#include <vector>

#include "history_message.h"

class QWidget;

namespace tarvex {

struct PinnedEntry {
    QString senderName;
    HistoryMessage message;
};

inline constexpr char kPinnedNotLoaded[] = "Pinned messages not loaded in current view.";

// The entries newest first.
std::vector<PinnedEntry> orderedPinned(std::vector<PinnedEntry> entries);
// The body line of an entry without a picture: its text, "📎 File" for a file marker, else the
// preview text of its attachment.
QString pinnedBodyText(const HistoryMessage& message);
// Builds the list (or the not-loaded text) as the popup shows it.
QWidget* pinnedMessagesList(const std::vector<PinnedEntry>& ordered, QWidget* context);
// Opens the popup over the window of `context` with a fixed copy of the entries.
void showPinnedMessagesPopup(std::vector<PinnedEntry> entries, QWidget* context);

}  // namespace tarvex
