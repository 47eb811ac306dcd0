#pragma once
// The settings store keeps lists of ids and paths as compact JSON arrays of texts.

#include <QString>
#include <QStringList>

namespace tarvex {

// Throws std::runtime_error for text that is not a JSON array of texts. Duplicates are dropped.
QStringList decodeTextArray(const QString& text);
QString encodeTextArray(const QStringList& items);

}  // namespace tarvex
