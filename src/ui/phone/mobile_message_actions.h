#pragma once
// The phone's actions sheet of a message: a preview of it (sender, time, text), the quick
// reactions with a way to every emoji, and a line per action the message offers in a fixed
// order; "Delete Message" asks within the sheet first. Every choice closes the sheet before it
// runs, so what it opens is not beneath the sheet. A conversation page's pane opens it for a
// held press or a secondary click on a row (`installMobileMessageActions`), with what the pane
// offers that row by the rule the desktop's bar and menu follow.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace tarvex {

class AppState;
class ConversationPane;
class PhoneSheet;

struct MobileMessageActions {
    QString text;
    QString senderName;
    QString timeText;
    std::optional<QString> serverId;  // the emoji picker's server emotes
    bool pinned = false;
    // Each absent action is not offered.
    std::function<void()> reply;
    std::function<void()> edit;
    std::function<void()> copy;
    std::function<void()> saveFile;
    std::function<void()> info;
    std::function<void()> pin;
    std::function<void()> remove;
    std::function<void(const QString&)> react;
};

// The action lines the sheet shows, in their order.
QStringList mobileMessageActionLabels(const MobileMessageActions& actions);
// The sheet's time: "HH:mm" on the current local day, else month/day without leading zeros.
QString mobileMessageTimeText(const QDateTime& at, const QDateTime& now);

PhoneSheet* showMobileMessageActions(QWidget* context, AppState& state, const MobileMessageActions& actions);

// Makes the pane's row menu this sheet, with the actions the pane offers for the row.
void installMobileMessageActions(ConversationPane* pane, AppState& state);

}  // namespace tarvex
