#pragma once
// The question asked before a file too large for direct sending goes out as a share link.

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace tarvex {

class TarvexDialogRoute;

// "File is large (35 MB)" and the like.
QString largeFileShareTitle(qint64 sizeBytes);
QString largeFileShareBody(const QString& fileName);
extern const char* const kLargeFileShareNote;

// Opens the question over the window of `context`; `onAnswer` gets true for "Send as Share" and
// false for "Cancel", a tap outside, Escape, or the window going away.
TarvexDialogRoute* askLargeFileShare(QWidget* context, const QString& fileName, qint64 sizeBytes,
                                     std::function<void(bool)> onAnswer);

// The same question, completing with the answer.
QCoro::Task<bool> confirmLargeFileShare(QWidget* context, QString fileName, qint64 sizeBytes);

}  // namespace tarvex
