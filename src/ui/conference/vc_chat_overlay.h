#pragma once
// The meeting chat at the right edge of the participants: a tab ("Hide chat" / "Show chat") and
// beside it the 360 px chat column sliding in from the right. It starts open; the meeting's lines
// live only in memory.

#include <QWidget>

namespace tarvex {

class AppState;
class ChatOverlayToggleButton;
class OverlaySlider;

class VcChatOverlay : public QWidget {
    Q_OBJECT
  public:
    VcChatOverlay(AppState& state, const QString& serverId, const QString& channelId,
                  const QString& channelName, QWidget* parent = nullptr);

    bool isPinned() const { return _pinned; }
    void setPinned(bool pinned);
    // The tab plus the part of the column visible now.
    int preferredWidth() const;

  signals:
    void widthChanged();

  protected:
    void resizeEvent(QResizeEvent*) override;

  private:
    void place();

    bool _pinned = true;
    ChatOverlayToggleButton* _tab;
    OverlaySlider* _slider;
};

}  // namespace tarvex
