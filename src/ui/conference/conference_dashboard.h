#pragma once
// The main pane of the conference tab: the user's rooms (create, edit, delete, start, copy the
// invite link) and joining someone else's meeting; while the user waits for or sits in a
// meeting its whole area goes to the lobby, denial or call view. It keeps no meeting state.

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace tarvex {

class AnimationController;
class AppState;
struct ConferenceRoom;

class ConferenceDashboard : public QWidget {
    Q_OBJECT
  public:
    explicit ConferenceDashboard(AppState& state, QWidget* parent = nullptr);

    QString viewKey() const { return _viewKey; }
    QWidget* currentView() const { return _view; }

  private:
    void sync();
    QWidget* buildRoomList();
    void confirmDelete(const ConferenceRoom& room);

    AppState& _state;
    QVBoxLayout* _column;
    QPointer<QWidget> _view;
    QString _viewKey;
    AnimationController* _fade;
};

}  // namespace tarvex
