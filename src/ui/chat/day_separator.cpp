#include "day_separator.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/text/message_list_rules.h"

namespace tarvex {

namespace {

constexpr int kSeparatorRightInset = 2;  // rows sit beside the rail

TextStyle dayStyle() {
    return TarvexTypography::caption().withSize(11).withWeight(600);
}

}  // namespace

int dayLabelHeight() {
    return int(std::ceil(QFontMetricsF(dayStyle().font()).height()));
}

void paintLabelledLine(QPainter& p, const QRectF& band, const QString& label, const QColor& line,
                       const QColor& text) {
    const double y = band.center().y();
    if (label.isEmpty()) {
        p.fillRect(QRectF(band.left(), y, band.width(), 1), line);
        return;
    }
    const QFont font = dayStyle().font();
    const double w = QFontMetricsF(font).horizontalAdvance(label);
    const double mid = band.center().x();
    p.fillRect(QRectF(band.left(), y, std::max(0.0, mid - w / 2 - 12 - band.left()), 1), line);
    p.fillRect(QRectF(mid + w / 2 + 12, y, std::max(0.0, band.right() - (mid + w / 2 + 12)), 1), line);
    p.setFont(font);
    p.setPen(text);
    p.drawText(QRectF(mid - w / 2, band.top(), w + 1, band.height()), Qt::AlignCenter, label);
}

void paintDateSeparator(QPainter& painter, const QRectF& row, const QDate& day, const TarvexTheme& theme) {
    const QRectF band(row.left() + 16, row.top() + 14, row.width() - 16 - kSeparatorRightInset,
                      dayLabelHeight());
    QColor text = theme.textSecondary;
    text.setAlphaF(0.6f);
    paintLabelledLine(painter, band, chatDayLabel(day), theme.border, text);
}

int dateSeparatorHeight() {
    return 14 + dayLabelHeight() + 8;
}

}  // namespace tarvex
