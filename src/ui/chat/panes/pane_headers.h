#pragma once
// The header rows of the conversation panes, from plain values: the direct-message header
// (avatar, title, the peer's connection badge, calls, search, profile, notifications, split) and
// the channel header (glyph, name, meeting chip, NSFW badge, connection status, pins, search,
// member panel, split), which lays its items out against its own width. Taps are signals.

#include <QWidget>
#include <functional>
#include <optional>

#include "pane_status_views.h"
#include "ui/chat/pane_header_rules.h"

class QHBoxLayout;
class QLabel;

namespace tarvex {

class AvatarPresenceDot;
class HeaderButton;
class TarvexButton;

// A header on the phone's conversation page leads with a Back button and leaves out what the
// page has no room or place for (the profile panel, the member panel and split toggles); a direct
// header's call buttons ask the page for the call (`phoneCallRequested`), which opens its page.
TarvexButton* addPhoneBackButton(QWidget* header, QHBoxLayout* row, std::function<void()> onBack);

struct DmHeaderState {
    QString peerId;
    bool savedMessages = false;
    QString displayName;
    std::optional<QString> localNickname;
    bool peerConnected = false;
    bool peerHidden = false;
    bool customRelay = false;
    bool online = false;
    bool busy = false;
    bool inCallHere = false;
    bool searchOpen = false;
    bool profilePanel = true;
    bool notificationsOn = true;
    bool dockLayout = false;
    bool split = false;
    bool operator==(const DmHeaderState&) const = default;
};

class DmPaneHeader : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 48;
    explicit DmPaneHeader(QWidget* parent = nullptr);
    void setState(const DmHeaderState& state);
    const DmHeaderState& state() const { return _state; }

    QString titleText() const;
    QString subtitleText() const;
    // The phone form's dot on the person's picture; none elsewhere.
    AvatarPresenceDot* presenceDot() const { return _presence; }
    // The title as shown, cut with an ellipsis where the header has no room for it whole.
    QLabel* titleLabel() const { return _title; }
    ConnectionProgress* badge() const { return _badge; }
    HeaderButton* voiceButton() const { return _voice; }
    HeaderButton* videoButton() const { return _video; }
    HeaderButton* searchButton() const { return _search; }
    HeaderButton* profileButton() const { return _profile; }
    HeaderButton* muteButton() const { return _mute; }
    HeaderButton* splitButton() const { return _split; }
    // The phone page's form of the header (see `addPhoneBackButton`).
    void setPhoneBack(std::function<void()> onBack);
    bool isPhone() const { return _phone; }

  signals:
    void voiceCallClicked();
    void videoCallClicked();
    void searchClicked();
    void profileClicked();
    void muteClicked();
    void splitClicked();
    // The phone form's name or picture was tapped (the page opens the person's profile).
    void titleClicked();
    // The phone form's voice or video button: the page rings the person or opens the call's page.
    void phoneCallRequested(bool video);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    bool onName(const QPoint& at) const;
    DmHeaderState _state;
    QHBoxLayout* _row;
    QWidget* _avatar = nullptr;
    QLabel* _title;
    QLabel* _subtitle;
    AvatarPresenceDot* _presence = nullptr;
    ConnectionProgress* _badge;
    HeaderButton *_voice, *_video, *_search, *_profile, *_mute, *_split;
    bool _phone = false;
};

struct ChannelHeaderState {
    QString serverId;
    QString channelId;
    QString channelName;
    QString serverName;  // under the channel's name in the phone form; empty while unknown
    std::optional<bool> nsfw;
    int pinnedCount = 0;
    bool searchOpen = false;
    bool memberPanel = false;
    bool dockLayout = false;
    bool split = false;
    ChannelStatusState status;
    bool operator==(const ChannelHeaderState&) const = default;
};

class ChannelPaneHeader : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 48;
    ChannelPaneHeader(const QString& serverId, bool reduceMotion, QWidget* parent = nullptr);
    void setState(const ChannelHeaderState& state);
    const ChannelHeaderState& state() const { return _state; }
    bool isConference() const { return isConferenceServer(_state.serverId); }
    ChannelHeaderItems items() const { return _items; }

    QString nameText() const;
    // The server's name under the channel's in the phone form, empty when not shown.
    QString serverNameText() const;
    // The channel's mark before its name: "#" for a text channel.
    HeaderButton* channelGlyph() const { return _glyph; }
    ChannelConnectionStatus* status() const { return _status; }
    HeaderButton* pinnedButton() const { return _pinned; }
    HeaderButton* searchButton() const { return _search; }
    HeaderButton* memberButton() const { return _members; }
    HeaderButton* splitButton() const { return _split; }
    void setPhoneBack(std::function<void()> onBack);
    bool isPhone() const { return _phone; }

  signals:
    void pinnedClicked();
    void searchClicked();
    void memberPanelClicked();
    // The members button of the phone form, which opens the member sheet.
    void membersRequested();
    void splitClicked();
    void retrySyncRequested();

  protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

  private:
    void relayout();

    ChannelHeaderState _state;
    ChannelHeaderItems _items;
    HeaderButton* _glyph;
    QLabel* _name;
    QLabel* _serverName;
    QLabel* _chip;
    NsfwBadge* _nsfw;
    ChannelConnectionStatus* _status;
    HeaderButton *_pinned, *_search, *_members, *_split;
    QHBoxLayout* _row;
    bool _phone = false;
};

}  // namespace tarvex
