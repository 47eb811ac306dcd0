#pragma once
// The three meeting views the dashboard gives its area to: the lobby while the host has not let
// the user in, the denial after a refusal or failure, and the call with its participants (or the
// voice stage once a camera or a screen share is involved), the meeting controls, the chat and
// the meeting panel at the left edge.

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace tarvex {

class AppState;
class MeetingDrawer;
class SpeakingRing;
class VoiceIconButton;

class ConferenceLobbyView : public QWidget {
    Q_OBJECT
  public:
    explicit ConferenceLobbyView(AppState& state, QWidget* parent = nullptr);

  private:
    void sync();
    AppState& _state;
    QVBoxLayout* _column;
    QPointer<QWidget> _content;
};

class ConferenceDeniedView : public QWidget {
    Q_OBJECT
  public:
    explicit ConferenceDeniedView(AppState& state, QWidget* parent = nullptr);
};

// The bar under the participants or the stage: microphone, deafen, camera and screen share.
class ConferenceControls : public QWidget {
    Q_OBJECT
  public:
    explicit ConferenceControls(AppState& state, QWidget* parent = nullptr);

  private:
    void sync();
    AppState& _state;
    VoiceIconButton* _mic;
    VoiceIconButton* _deafen;
    VoiceIconButton* _camera;
    VoiceIconButton* _share;
};

class ConferenceParticipantTile : public QWidget {
    Q_OBJECT
  public:
    ConferenceParticipantTile(AppState& state, QString peerId, bool isSelf, QWidget* parent = nullptr);
    const QString& peerId() const { return _peerId; }

  private:
    void sync();
    AppState& _state;
    QString _peerId;
    bool _isSelf;
    SpeakingRing* _ring;
    QWidget* _mutedBadge;
};

class ConferenceCallView : public QWidget {
    Q_OBJECT
  public:
    explicit ConferenceCallView(AppState& state, QWidget* parent = nullptr);

  protected:
    void resizeEvent(QResizeEvent*) override;

  private:
    void syncArea();
    void syncTiles();
    void placeDrawer();

    AppState& _state;
    QString _confId;
    QString _serverId;
    QWidget* _body;
    QVBoxLayout* _bodyColumn;
    QPointer<QWidget> _area;
    QPointer<QWidget> _tiles;
    QStringList _shownIds;
    int _shownStage = -1;
    MeetingDrawer* _drawer;
};

}  // namespace tarvex
