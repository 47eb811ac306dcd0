/*
 * Paints the presence mark in two steps on one painter, and builds avatar options and a plain rule
 * from theme colours. The disc is painted first, and the rectangle it returns is where the dot
 * goes.
 */
#include "ui/common/people/person_marks.h"

#include <QPainter>
#include <QPalette>
#include <QWidget>

#include "theme/tarvex_theme.h"
#include "ui/components/status_dot.h"

namespace tarvex {

TarvexAvatar::Options avatarOptions(const QString& peerId, double size, const QString& name,
                                    const QString& label) {
    TarvexAvatar::Options options;
    options.peerId = peerId;
    options.size = size;
    options.name = name;
    options.semanticLabel = label;
    return options;
}

// Leaves the painter without a pen, and the online dot relies on that to be drawn without an
// outline. A disc 10 px wide returns a mark 7 px wide.
QRectF paintPresenceDisc(QPainter& p, const TarvexTheme& theme, const QRectF& disc) {
    p.setPen(Qt::NoPen);
    p.setBrush(theme.surface);
    p.drawEllipse(disc);
    return disc.adjusted(1.5, 1.5, -1.5, -1.5);
}

void paintPresenceDot(QPainter& p, const TarvexTheme& theme, const QRectF& dot, bool online) {
    if (online) {
        p.setBrush(theme.success);
        p.drawEllipse(dot);
    } else {
        p.setPen(QPen(theme.textSecondary, StatusDot::ringWidth(7)));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(dot.adjusted(0.75, 0.75, -0.75, -0.75));
    }
}

QWidget* borderRule(QWidget* parent) {
    auto* rule = new QWidget(parent);
    rule->setAutoFillBackground(true);
    QPalette palette = rule->palette();
    palette.setColor(QPalette::Window, TarvexTheme::of(parent).border);
    rule->setPalette(palette);
    return rule;
}

}  // namespace tarvex
