/*
 * Builds the chat column and its tab, and keeps this widget exactly as wide as the tab plus the
 * part of the column showing. A tap on the tab flips the pinned state and sets the slider moving;
 * each width the slider reports then resizes the widget, places both children again and is passed
 * on through widthChanged.
 */
#include "vc_chat_overlay.h"

#include <QPalette>
#include <QVBoxLayout>

#include "theme/tarvex_theme.h"
#include "ui/chat/panes/channel_chat_pane.h"
#include "ui/chat/panes/pane_with_composer.h"
#include "ui/components/chat_overlay.h"

namespace tarvex {

VcChatOverlay::VcChatOverlay(AppState& state, const QString& serverId, const QString& channelId,
                             const QString& channelName, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("meetingChat"));
    auto* panel = new QWidget;
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, withAlpha(TarvexTheme::applicationTheme().surface, 0.88));
    panel->setPalette(palette);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(1, 0, 0, 0);
    auto* pane = new ChannelChatPane(state, serverId, channelId, channelName);
    column->addWidget(
        withComposer(state, pane, ComposerTarget::channel(serverId, channelId, channelName)).root);
    _slider = new OverlaySlider(panel, _pinned, this);
    _tab = new ChatOverlayToggleButton(this);
    _tab->setObjectName(QStringLiteral("meetingChatTab"));
    _tab->setChatOpen(_pinned);
    connect(_tab, &ChatOverlayToggleButton::toggled, this, [this] { setPinned(!_pinned); });
    // The column takes the width it shows, so the participants beside it are never covered.
    connect(_slider, &OverlaySlider::widthChanged, this, [this] {
        setFixedWidth(preferredWidth());
        // Qt holds back the resize event of a hidden widget, so the children are placed here as
        // well as in resizeEvent.
        place();
        emit widthChanged();
    });
    setFixedWidth(preferredWidth());
    place();
}

void VcChatOverlay::setPinned(bool pinned) {
    if (pinned == _pinned) return;
    _pinned = pinned;
    _tab->setChatOpen(pinned);
    _slider->setOpen(pinned);
}

int VcChatOverlay::preferredWidth() const {
    return _tab->width() + _slider->visibleWidth();
}

void VcChatOverlay::resizeEvent(QResizeEvent*) {
    place();
}

// Both children are measured from the right edge: with a width of 150, a tab of 30 and 120 of the
// column showing, the column starts at 30 and the tab at 0.
void VcChatOverlay::place() {
    const int visible = _slider->visibleWidth();
    _slider->setGeometry(width() - visible, 0, visible, height());
    _tab->move(width() - visible - _tab->width(), (height() - _tab->height()) / 2);
}

}  // namespace tarvex

#include "moc_vc_chat_overlay.cpp"
