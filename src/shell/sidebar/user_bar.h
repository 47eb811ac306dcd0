#pragma once
// The two strips at the foot of the channel sidebar: the user bar (own avatar, name, status line,
// connection budget, downloads, settings, recovery phrase) and, while in a voice channel, the
// voice channel panel with its controls.

#include <QWidget>
#include <optional>
#include "app/providers/voice/push_to_talk_state.h"
#include "ui/common/shell_rules.h"
#include "ui/components/connection_visual.h"

class QHBoxLayout;
class QLabel;
class QVariantAnimation;

namespace tarvex {

class ElidedLabel;

class GlyphButton;
class StatusDot;
struct TarvexTheme;

struct StatusVisual {
    QString label;
    QColor color;
    bool filled = false;
    bool operator==(const StatusVisual&) const = default;
};

// The connection state, then the selected server's sync state ("syncing", "retrying", "failed")
// while connected, visible and a server is selected.
StatusVisual userBarStatus(const TarvexTheme& theme, OverallConnectionKind connection, bool invisible,
                           bool serverSelected, const QString& syncStatus);

struct UserBarState {
    std::optional<QString> peerId;
    QString displayName;  // the profile's name, else the peer id's short form
    QString profileName;  // the profile's name alone (empty without one): the avatar's initials
    StatusVisual status;
    bool hasRecoveryPhrase = false;
    int budgetUsed = 0;
    int budgetLimit = 0;
    bool operator==(const UserBarState&) const = default;
};

class UserBar : public QWidget {
    Q_OBJECT
  public:
    explicit UserBar(QWidget* parent = nullptr);
    void setState(const UserBarState& state);
    QString nameText() const;
    QString statusText() const;
    bool showsRecoveryButton() const;
    GlyphButton* recoveryButton() const { return _recovery; }
    GlyphButton* linkDeviceButton() const { return _link; }
    GlyphButton* downloadsButton() const { return _downloads; }
    BudgetBarVisual budget() const { return budgetBarVisual(_state.budgetUsed, _state.budgetLimit); }
    // The connection budget's strip (its tooltip), shown with the bar.
    QWidget* budgetStrip() const { return _budgetStrip; }

  signals:
    // The avatar: the own profile card.
    void profileClicked();
    // The name and status: the whole peer id went to the clipboard.
    void peerIdCopied(const QString& peerId);
    void downloadsClicked();
    void settingsClicked();
    void recoveryPhraseClicked();
    // Shows a code that links another installation to this identity.
    void linkDeviceClicked();

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    std::optional<UserBarState> _shown;
    UserBarState _state;
    QWidget* _avatarSlot;
    ElidedLabel* _name;
    ElidedLabel* _status;
    StatusDot* _dot = nullptr;
    QHBoxLayout* _statusRow;
    GlyphButton* _recovery;
    GlyphButton* _link;
    GlyphButton* _downloads;
    QWidget* _budgetStrip;
    QVariantAnimation* _budgetFill;
};

struct VoicePanelState {
    std::optional<QString> channelName;  // none: not in a voice channel (the panel takes no room)
    bool muted = false;
    bool deafened = false;
    bool cameraOn = false;
    bool sharingScreen = false;
    bool recording = false;  // this user records the channel
    PushToTalkState ptt;
    std::optional<QString> pttKeybind;  // the stored binding, none while it loads
};

class VoiceChannelPanel : public QWidget {
    Q_OBJECT
  public:
    // `column`: the sidebar's strip, the channel above a centred row of controls. `row`: one line,
    // the channel at the left and the controls at the right, where the dock layout shows the
    // panel under the main area while no sidebar is shown.
    enum class Form { column, row };
    explicit VoiceChannelPanel(QWidget* parent = nullptr, Form form = Form::column);
    void setState(const VoicePanelState& state);
    QString channelText() const;
    GlyphButton* micButton() const { return _mic; }
    GlyphButton* deafenButton() const { return _deafen; }
    GlyphButton* cameraButton() const { return _camera; }
    GlyphButton* shareButton() const { return _share; }
    GlyphButton* recordButton() const { return _record; }

  signals:
    void toggleMute();
    void toggleDeafen();
    void toggleCamera();
    // The shell opens the source picker when not sharing, else stops the share.
    void screenShareToggled(bool currentlySharing);
    // Starts recording the screen with the channel's sound, or stops the running recording.
    void recordToggled(bool currentlyRecording);
    void disconnectClicked();

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    VoicePanelState _state;
    QLabel* _connected;
    QLabel* _channel;
    GlyphButton* _mic;
    GlyphButton* _deafen;
    GlyphButton* _camera;
    GlyphButton* _share;
    GlyphButton* _record;
    GlyphButton* _leave;
};

}  // namespace tarvex
