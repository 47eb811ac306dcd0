#pragma once
// The downloads popup: share downloads started from a link (with progress rings), vault shard
// rebalances and the files the user saved, opened above the bars' downloads button. A tap outside
// the panel closes it. The dot on the button shows while transfers run.

#include <QPointer>
#include <QWidget>

namespace tarvex {

class AppState;

class DownloadManagerPopup : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 340;
    static constexpr int kMaxHeight = 420;

    // `anchor` in the window's coordinates: the panel's bottom-left corner is placed from it.
    DownloadManagerPopup(AppState& state, QWidget* overlay, QPoint anchor);

    QWidget* panel() const { return _panel; }
    // Where the panel goes in a window of `size` for `anchor`.
    static QRect placement(QSize window, QPoint anchor, int panelHeight);
    void dismiss();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void rebuild();
    void place();

    AppState& _state;
    QPoint _anchor;
    QWidget* _panel = nullptr;
};

// Opens the popup over `context`'s window, anchored at `anchor` (window coordinates).
DownloadManagerPopup* showDownloadManagerPopup(QWidget* context, AppState& state, QPoint anchor);

// The number of transfers running: rebalances and share downloads started from a link.
int activeTransferCount(AppState& state);

// A 7 px accent dot at the top-right corner of `button` while transfers run.
void attachDownloadActivityDot(QWidget* button, AppState& state);

// The share dashboard, the downloads popup and the share links the application opens.
class ScreenRegistry;
void registerShareScreens(ScreenRegistry& registry);

}  // namespace tarvex
