/*
 * Arranges a screen share and a conversation in two child widgets, side by side or stacked. The
 * constructor moves the pane's body into the chat column; place() then sets both rectangles, again
 * at each resize, and records the arrangement in _stacked. It leaves a one-pixel gap, which
 * paintEvent() fills as the dividing line.
 */
#include "dm_share_layout.h"

#include <QApplication>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "conversation_pane.h"
#include "theme/tarvex_theme.h"
#include "ui/screen_share/dm_screen_share_view.h"

namespace tarvex {

DmShareLayout::DmShareLayout(AppState& state, QString peerId, ConversationPane* pane, QWidget* parent)
    : QWidget(parent), _pane(pane) {
    setObjectName(QStringLiteral("dmShareLayout"));
    _view = new DmScreenShareView(state, peerId, this);
    _chat = new QWidget(this);
    _chat->setObjectName(QStringLiteral("dmShareChat"));
    auto* column = new QVBoxLayout(_chat);
    column->setContentsMargins(0, 0, 0, 0);
    pane->placeBody(column);
    // The share's own overlays stay while the user writes.
    _view->holdOverlays = [this] {
        QWidget* focus = QApplication::focusWidget();
        return focus && _pane->composer() && _pane->composer()->isAncestorOf(focus);
    };
    _chat->show();
    place();
}

DmShareLayout::~DmShareLayout() = default;

void DmShareLayout::resizeEvent(QResizeEvent*) {
    place();
}

// A width of 1200 gives 432; 800 would give 288 and is raised to 360, 1500 would give 540 and is
// cut to 480.
int DmShareLayout::chatWidthFor(int layoutWidth) {
    return std::clamp(int(std::lround(layoutWidth * 0.36)), kMinChatWidth, kMaxChatWidth);
}

void DmShareLayout::place() {
    const int w = width(), h = height();
    const int chatWidth = chatWidthFor(w);
    // At 720 px the sum is 360 + 1 + 360 = 721, so the two stack; at 721 they stand side by side.
    _stacked = w < chatWidth + 1 + kMinShareWidth;
    if (_stacked) {
        const int shareHeight = int(std::lround(h * kStackedShareShare));
        _view->setGeometry(0, 0, w, shareHeight);
        // A height of 0 would otherwise give -1.
        _chat->setGeometry(0, shareHeight + 1, w, std::max(0, h - shareHeight - 1));
    } else {
        _view->setGeometry(0, 0, w - chatWidth - 1, h);
        _chat->setGeometry(w - chatWidth, 0, chatWidth, h);
    }
    update();
}

void DmShareLayout::paintEvent(QPaintEvent*) {
    // The line between the share and the conversation.
    QPainter p(this);
    const QRect chat = _chat->geometry();
    const QRect line =
        _stacked ? QRect(0, chat.top() - 1, width(), 1) : QRect(chat.left() - 1, 0, 1, height());
    p.fillRect(line, TarvexTheme::of(this).border);
}

}  // namespace tarvex

#include "moc_dm_share_layout.cpp"
