#pragma once
// The phone's Network page, in its own order: the own peer id with a copy action, the relays
// (choosing another ends with "Apply & close app": the relay saved, the core told to shut down and
// the application closed, to be opened again by the user), offline delivery with its retention,
// then the GIF search, link preview, TURN server, media forwarder and game catalogue cards of the
// settings window.
// The relays are the settings window's `RelaySwitcher` and every control the same holder the
// window's section writes, so either layout shows what the other changed.

#include <QWidget>

class QVBoxLayout;

namespace tarvex {

class AppState;
class RelaySwitcher;

class PhoneNetworkPage : public QWidget {
    Q_OBJECT
  public:
    explicit PhoneNetworkPage(AppState& state, QWidget* parent = nullptr);

    RelaySwitcher* relays() const { return _relays; }
    // A relay's row ("relay:" and the domain), the peer id box, the add row's parts and the apply
    // button; null while not shown.
    QWidget* relayRow(const QString& relay) const;
    QWidget* peerIdBox() const { return _peerBox; }
    QWidget* applyButton() const;

  private:
    void rebuildRelays();
    void submitRelay();

    AppState& _state;
    RelaySwitcher* _relays;
    QWidget* _peerBox;
    QWidget* _relayBox;
    QVBoxLayout* _relayRows;
    bool _adding = false;
    QString _typed;
};

}  // namespace tarvex
