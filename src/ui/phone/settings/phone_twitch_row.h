#pragma once
// The Twitch account on the phone's profile page: nothing while its state is read, then a row with
// the account's name ("Not connected" without one) and "Disconnect", or "Connect", which opens the
// device-code sign-in and reads the state again once it succeeds.

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QHBoxLayout;
class QLabel;

namespace tarvex {

class TarvexButton;

class PhoneTwitchRow : public QWidget {
    Q_OBJECT
  public:
    explicit PhoneTwitchRow(QWidget* parent = nullptr);

    bool loading() const { return _loading; }
    bool connected() const { return _connected; }
    QString nameText() const;
    TarvexButton* actionButton() const { return _action; }

    // Reads whether an account is linked and its name; a failure keeps what the row showed.
    QCoro::Task<void> check();
    // Unlinks the account: "Twitch disconnected", or "Failed" with the row left connected.
    QCoro::Task<void> disconnect();

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void render();

    bool _loading = true;
    bool _connected = false;
    QString _name;
    QLabel* _status;
    TarvexButton* _action = nullptr;
    QHBoxLayout* _row;
};

}  // namespace tarvex
