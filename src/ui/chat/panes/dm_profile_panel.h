#pragma once
// The side panel of a direct conversation: the person's banner, avatar with presence, names,
// status and about text, the actions about them (nickname, verification, block or unblock,
// report), "Friends" for a friend and the peer id to copy. It follows the holders it reads.

#include <QWidget>

namespace tarvex {

class AppState;

class DmProfilePanel : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 240;

    DmProfilePanel(AppState& state, QString peerId, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void rebuild();

    AppState& _state;
    QString _peerId;
    QWidget* _content = nullptr;
};

}  // namespace tarvex
