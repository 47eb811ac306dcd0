#pragma once
// The one plain-text line the archive screens are built from.

#include <QColor>
#include <QString>

class QLabel;
class QLayout;
class QVBoxLayout;
class QWidget;

namespace tarvex {

// Plain text (never rich text: names and messages come from peers) at `size` points.
QLabel* archiveText(const QString& text, const QColor& color, double size, int weight = 400,
                    bool wrap = false, QWidget* parent = nullptr);

// A wrapping line centred in the space it is given (empty, loading and failure states).
QLabel* archiveCentred(const QString& text, const QColor& color);

// Lays `host` out as the archive pages are: `list` in a 280 px column on the left, and the
// returned layout filling the rest.
QVBoxLayout* besideListColumn(QWidget* host, QWidget* list);

// Removes and deletes (later) every item of `layout`, for views rebuilt from state.
void clearArchiveLayout(QLayout* layout);

}  // namespace tarvex
