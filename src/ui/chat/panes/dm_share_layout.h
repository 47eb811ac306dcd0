#pragma once
// What a direct-message pane shows while its call carries a screen share on either side: the
// share view fills the pane below its header, the call's controls float in a pill at the bottom
// and the conversation itself (its messages, typing line and composer) slides in from the right
// edge on its own tab, so the conversation goes on over the shared screen. The pills and the tab
// fade out one second after the pointer stops and come back with its next movement; they stay
// while the chat panel is open or the composer has the focus.

#include <QWidget>
#include <functional>

namespace tarvex {

class AppState;
class ChatOverlayToggleButton;
class ConversationPane;
class DmScreenShareView;
class OverlaySlider;

class DmShareLayout : public QWidget {
    Q_OBJECT
  public:
    // Holds `pane`'s body in its chat panel (the pane takes it back before the layout goes);
    // `chatOpen` is where the panel starts.
    DmShareLayout(AppState& state, QString peerId, ConversationPane* pane, bool chatOpen,
                  QWidget* parent = nullptr);
    ~DmShareLayout() override;

    DmScreenShareView* fullView() const { return _view; }
    QWidget* controlsPill() const { return _pill; }
    ChatOverlayToggleButton* chatTab() const { return _tab; }
    OverlaySlider* chatSlider() const { return _slider; }
    bool chatOpen() const { return _chatOpen; }

  signals:
    void chatOpenChanged(bool open);

  protected:
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void place();
    void fadeOverlays(bool visible);

    AppState& _state;
    ConversationPane* _pane;
    DmScreenShareView* _view;
    QWidget* _pill;
    ChatOverlayToggleButton* _tab;
    OverlaySlider* _slider;
    QWidget* _panel;
    bool _chatOpen;
};

}  // namespace tarvex
