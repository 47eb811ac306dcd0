#pragma once
// The meeting panel: a drawer at the call view's left edge listing the people in the meeting,
// with a search, and for the host the waiting room (admit, decline) and removing participants.
// It opens by its handle, and by itself for the host whenever the waiting count rises.

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace tarvex {

class AnimationController;
class AppState;
class TarvexTextField;

class MeetingPanelContent : public QWidget {
    Q_OBJECT
  public:
    explicit MeetingPanelContent(AppState& state, QWidget* parent = nullptr);

  private:
    void sync();
    void confirmRemoval(const QString& peerId, const QString& name);

    AppState& _state;
    TarvexTextField* _search;
    QString _query;
    QWidget* _list;
    QVBoxLayout* _rows;
};

class MeetingDrawer : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kPanelWidth = 300;
    static constexpr int kAnimationMs = 250;

    explicit MeetingDrawer(AppState& state, QWidget* parent = nullptr);

    bool isOpen() const { return _open; }
    void setOpen(bool open);
    int waitingCount() const { return _waitingCount; }
    QSize sizeHint() const override;

  signals:
    void openChanged(bool open);

  protected:
    // Follows the height of the area it is pinned to.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void apply(double value);
    void syncCount();

    AppState& _state;
    bool _open = false;
    int _waitingCount = 0;
    AnimationController* _controller;
    QWidget* _panel;
    QPointer<MeetingPanelContent> _content;
    QWidget* _handle;
};

}  // namespace tarvex
