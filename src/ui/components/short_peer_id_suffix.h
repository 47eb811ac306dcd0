#pragma once
// Short texts that several shared views show.

#include <QColor>
#include <QString>

namespace tarvex {

// An id of at most 10 characters whole, a longer one as "…" and its last 6 characters.
QString shortPeerIdSuffix(const QString& peerId);
// The display name of a game platform key; unknown keys come back as they are.
QString platformLabel(const QString& key);
// A label's colour text: "#" optional, 6 hex digits opaque, 8 as ARGB; anything else blue-grey.
QColor parseLabelColor(const QString& text);
// A file size for the large-file question: whole megabytes, or gigabytes with one decimal.
QString formatMegabytes(qint64 bytes);

}  // namespace tarvex
