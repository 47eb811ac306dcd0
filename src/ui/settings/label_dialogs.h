#pragma once
// The label dialogs of the Labels tab: creating or editing a label (name, colour, type) and
// assigning one label to members.

#include <QColor>
#include <QString>
#include <functional>
#include <optional>

#include "tarvex/wire/records.h"

class QWidget;

namespace tarvex {

class AppState;

struct LabelDraft {
    QString name;
    QColor colour = QColor(QStringLiteral("#EF4444"));
    bool access = false;
};

// "#" and six lower-case hexadecimal digits.
QString labelColourText(const QColor& colour);

// "Create label" without `existing`, else "Edit label"; `onSave` gets the draft after the dialog closed.
void showLabelDialog(QWidget* context, std::optional<LabelDraft> existing,
                     std::function<void(LabelDraft)> onSave);
// "Assign "<name>"": toggles the label for each member picked; `onDone` runs on "Done".
void showLabelAssignDialog(QWidget* context, AppState& state, const wire::LabelFfi& label,
                           const QString& serverId, std::function<void()> onDone);

}  // namespace tarvex
