#pragma once
// The lines a message list draws between rows: the day's separator ("Today", "Yesterday" or the
// date, centred on a line) and the labelled line the unread divider is made of.

#include <QString>

class QColor;
class QDate;
class QPainter;
class QRectF;

namespace tarvex {

struct TarvexTheme;

// The height of a row's day label.
int dayLabelHeight();
// A line across `band`, broken by `label` (none when empty) centred on it with 12 px each side.
void paintLabelledLine(QPainter& painter, const QRectF& band, const QString& label, const QColor& line,
                       const QColor& text);
// The day's separator at the top of a row whose rect is `row`; it takes `dateSeparatorHeight`.
void paintDateSeparator(QPainter& painter, const QRectF& row, const QDate& day, const TarvexTheme& theme);
int dateSeparatorHeight();

}  // namespace tarvex
