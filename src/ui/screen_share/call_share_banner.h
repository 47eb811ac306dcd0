#pragma once
// The notice of the peer's screen share in the running one-to-one call, for wherever the user is
// while the call's conversation is not the open one (the shell floats it below the running-call
// bar): the peer's avatar, "<name> is sharing their screen", the share's quality, "Watch" and a
// dismiss button, as a voice channel's members' shares are offered on its stage. A dismissal
// lasts until that share ends. It tells whether it has something to offer; the shell shows it then.

#include <QWidget>
#include <functional>

namespace tarvex {

class AppState;
class TarvexButton;

class CallShareBanner : public QWidget {
    Q_OBJECT
  public:
    explicit CallShareBanner(AppState& state, QWidget* parent = nullptr);

    // The peer shares in the live call, the user does not watch it, and did not dismiss it.
    bool offers() const;
    TarvexButton* watchButton() const { return _watch; }
    QWidget* dismissButton() const { return _dismiss; }
    QString text() const;

    // "Watch" starts watching and then calls this with the call's peer (the shell opens the
    // conversation, where the share shows).
    std::function<void(const QString& peerId)> onWatch;

  signals:
    // What `offers` answers may have changed.
    void offerChanged();

  private:
    void rebuild();

    AppState& _state;
    bool _dismissed = false;
    bool _offered = false;
    QWidget* _card = nullptr;
    TarvexButton* _watch = nullptr;
    QWidget* _dismiss = nullptr;
    QString _text;
};

}  // namespace tarvex
