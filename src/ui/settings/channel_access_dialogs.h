#pragma once
// The channel access dialogs: choosing the access labels that gate seeing or posting in a channel,
// a channel's temporary grants, and one access setting copied onto every channel of a category.

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace tarvex {

class AppState;
class TarvexDialogRoute;

// Opens the label picker ("Custom visibility" or "Custom posting"); `onChosen` gets the chosen
// label ids (possibly empty: the gate is removed), or none when the user cancels.
TarvexDialogRoute* showAccessLabelPicker(QWidget* context, AppState& state, const QStringList& selected,
                                         const QString& serverId, const QString& title,
                                         std::function<void(std::optional<QStringList>)> onChosen);

// Sends the labels that gate seeing (`visibility`) or posting in a channel to the core.
QCoro::Task<void> saveChannelAccessLabels(QString serverId, QString channelId, bool visibility,
                                          QStringList labels);

// "Temporary access: #<name>": the channel's grants, revoking them, and granting a member access.
TarvexDialogRoute* showChannelGrantsDialog(QWidget* context, AppState& state, const QString& channelId,
                                           const QString& channelName, const QString& serverId);

// What the category dialog chose; a side whose flag is off is ignored.
struct CategoryBulkAccess {
    bool applyVisibility = false;
    QString visibility = QStringLiteral("everyone");
    QStringList visibilityLabels;
    bool applyPosting = false;
    QString posting = QStringLiteral("everyone");
    QStringList postingLabels;
    bool operator==(const CategoryBulkAccess&) const = default;
};

TarvexDialogRoute* showCategoryBulkAccessDialog(
    QWidget* context, AppState& state, const QString& category, int channelCount, const QString& serverId,
    std::function<void(std::optional<CategoryBulkAccess>)> onChosen);
// Asks through the dialog and applies its result to each of `channelIds`, one after the other.
void runCategoryBulkAccess(const QString& category, const QStringList& channelIds, QWidget* context,
                           AppState& state, const QString& serverId);

}  // namespace tarvex
