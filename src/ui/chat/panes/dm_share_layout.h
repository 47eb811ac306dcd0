#pragma once
// What a direct-message pane shows below its header and call panel while its call carries a
// screen share on either side: the share view and the conversation itself (its messages, typing
// line and composer) side by side, the conversation in a column at the right; in a pane too
// narrow for both the share stands above the conversation. The call panel above keeps the call's
// time and controls, so neither the call nor the conversation is hidden by the share.

#include <QWidget>

namespace tarvex {

class AppState;
class ConversationPane;
class DmScreenShareView;

class DmShareLayout : public QWidget {
    Q_OBJECT
  public:
    // The conversation's column beside the share: 36 % of the layout, 360 to 480 px, so its
    // composer keeps room to write in.
    static constexpr int kMinChatWidth = 360;
    static constexpr int kMaxChatWidth = 480;
    static int chatWidthFor(int layoutWidth);
    // Below this width for the share beside the conversation, the two stand one above the other.
    static constexpr int kMinShareWidth = 360;
    // Standing one above the other, the share's part of the height.
    static constexpr double kStackedShareShare = 0.55;

    // Holds `pane`'s body in its conversation column (the pane takes it back before the layout
    // goes).
    DmShareLayout(AppState& state, QString peerId, ConversationPane* pane, QWidget* parent = nullptr);
    ~DmShareLayout() override;

    DmScreenShareView* fullView() const { return _view; }
    // The column that holds the conversation.
    QWidget* chatColumn() const { return _chat; }
    // The share and the conversation stand one above the other.
    bool stacked() const { return _stacked; }

  protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

  private:
    void place();

    ConversationPane* _pane;
    DmScreenShareView* _view;
    QWidget* _chat;
    bool _stacked = false;
};

}  // namespace tarvex
