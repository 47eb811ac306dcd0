/*
 * Stacks an optional title, a scrolling content area and an optional wrapping row of actions on a
 * translucent rounded card. The constructor builds that column once; layoutIn() then works out,
 * for a given window size, the centred rectangle the card should take, without moving the widget
 * itself. Only the content scrolls, so title and actions stay in view when the window is too low
 * for everything.
 */
#include "tarvex_dialog.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "flow_layout.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"

namespace tarvex {

TarvexDialog::TarvexDialog(const QString& title, QWidget* content, const QList<QWidget*>& actions,
                           QWidget* parent)
    : QWidget(parent), _title(title), _content(content), _actions(actions) {
    const TarvexTheme& t = TarvexTheme::of(parent);
    const int pad = 24;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(0);
    if (!title.isEmpty()) {
        auto* label = new QLabel(title, this);
        label->setFont(TarvexTypography::heading().font());
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, t.textPrimary);
        label->setPalette(pal);
        label->setWordWrap(true);
        _titleLabel = label;
        column->addWidget(label);
        column->addSpacing(16);
    }
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the card's width and wraps; with the horizontal bar off it can scroll
    // only vertically.
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    // Keeps the scroll area, its viewport and the content from covering the translucent surface
    // drawn in paintEvent.
    _scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget { background: transparent; }"));
    if (content) {
        content->setAutoFillBackground(false);
        _scroll->setWidget(content);
    }
    column->addWidget(_scroll, 1);
    if (!actions.isEmpty()) {
        column->addSpacing(24);
        _actionRow = new QWidget(this);
        auto* flow = new FlowLayout(_actionRow, KitScale::ipx(8), KitScale::ipx(8), Qt::AlignRight);
        for (QWidget* action : actions) flow->addWidget(action);
        column->addWidget(_actionRow);
    }
}

// Below 600 logical pixels the minimum equals maxWidthFor, so the card's width no longer depends
// on its content.
double TarvexDialog::minWidthFor(double windowWidth) {
    if (windowWidth >= 600) return kMinWideWidth;
    return std::clamp(windowWidth - 2 * kMargin, 0.0, kMaxWidth);
}

// The lower bound of 0 covers windows narrower than the two margins.
double TarvexDialog::maxWidthFor(double windowWidth) {
    return std::clamp(windowWidth - 2 * kMargin, 0.0, kMaxWidth);
}

QRect TarvexDialog::layoutIn(const QSize& window) const {
    const double z = KitScale::factor();
    // A fixed card size skips all measuring and only shrinks to fit: without zoom, a width of 400
    // in a window of 360 becomes 360 - 32 = 328, placed at x = 16.
    if (_cardSize) {
        const int margin = KitScale::ipx(16);
        const int w =
            std::max(0, std::min(static_cast<int>(_cardSize->width() * z), window.width() - 2 * margin));
        const int h =
            std::max(0, std::min(static_cast<int>(_cardSize->height() * z), window.height() - 2 * margin));
        return QRect((window.width() - w) / 2, (window.height() - h) / 2, w, h);
    }
    // The width limits are in logical pixels, so the window is divided by the zoom and the results
    // multiplied back: 900 pixels at zoom 1.5 count as 600, which is already wide.
    const double logicalW = window.width() / z, logicalH = window.height() / z;
    const double maxW = maxWidthFor(logicalW) * z;
    // std::clamp below is undefined when its lower bound exceeds the upper one.
    const double minW = std::min(minWidthFor(logicalW) * z, maxW);
    double w;
    if (hasActions()) {
        w = maxW;
    } else {
        const double contentW = (_content ? _content->sizeHint().width() : 0) + 2 * KitScale::px(24);
        const double titleW = _titleLabel ? _titleLabel->sizeHint().width() + 2 * KitScale::px(24) : 0;
        w = std::clamp(std::max(contentW, titleW), minW, maxW);
    }
    const double maxH = std::max(0.0, logicalH - 2 * kMargin) * z;
    const int iw = static_cast<int>(w);
    // Height for the chosen width, so wrapped text and the action rows are counted.
    double h = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(iw) : sizeHint().height();
    if (_content) {
        // Measured at the width beside a vertical scroll bar: the scroll area keeps a bar it showed
        // while the card was narrower (before its first layout) as long as the content does not fit
        // beside it, and wrapped text is taller there, so a card measured without the bar's width
        // would cut off its last lines.
        const int inner = iw - 2 * KitScale::ipx(24) - _scroll->verticalScrollBar()->sizeHint().width();
        const int contentH =
            _content->hasHeightForWidth() ? _content->heightForWidth(inner) : _content->sizeHint().height();
        // Swaps the scroll area's own hint for the content's full height: a column of 400 with a
        // hint of 150 and content of 300 becomes 550.
        h = h - _scroll->sizeHint().height() + contentH;
        h = std::max(h, static_cast<double>(layout()->minimumSize().height()));
    }
    // Applied last, so the window's limit wins even over the layout's minimum; content that no
    // longer fits scrolls.
    h = std::min(h, maxH);
    return QRect(static_cast<int>((window.width() - w) / 2), static_cast<int>((window.height() - h) / 2), iw,
                 static_cast<int>(h));
}

void TarvexDialog::paintEvent(QPaintEvent*) {
    const TarvexTheme& t = TarvexTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = KitScale::px(t.radiusLg);
    p.setPen(QPen(withAlpha(t.accent, 0.15), 1));
    p.setBrush(withAlpha(t.surfaceAlt, 0.92));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
}

}  // namespace tarvex

#include "moc_tarvex_dialog.cpp"
