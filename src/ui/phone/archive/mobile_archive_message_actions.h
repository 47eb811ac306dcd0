#pragma once
// The sheet a held press on an archived message opens in the phone's archive pages: the sender,
// the time and the start of the text, over the actions the page offers for it ("Copy Text",
// "Save File", "Message Info"), which enter one after another.

#include <QString>
#include <functional>

class QWidget;

namespace tarvex {

class PhoneSheet;

struct ArchiveMessageActions {
    QString text;
    QString senderName;
    QString timeLabel;
    // Each row is there only when its action is given.
    std::function<void()> copy;
    std::function<void()> save;
    std::function<void()> info;
};

inline constexpr int kArchiveActionsEntranceMs = 400;

PhoneSheet* showMobileArchiveMessageActions(QWidget* context, const ArchiveMessageActions& actions);

// Where an entering item stands at progress t (0..1) of the sheet's entrance: its opacity, for
// the item at `position` (the header 0, the rows after it).
double archiveActionsStagger(int position, double t);

}  // namespace tarvex
