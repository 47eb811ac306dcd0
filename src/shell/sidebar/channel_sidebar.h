#pragma once
// The column between the server strip (or the dock's friends bar) and the main pane: the
// direct-message home without a server, the server's channel layout with one. The voice channel
// panel and, when asked, the user bar stand at its foot.

#include <QStringList>
#include <QWidget>
#include <optional>
#include "ui/common/sidebar/channel_sidebar_state.h"

class QLabel;
class QBoxLayout;

namespace tarvex {

class ChannelTile;
class GlyphButton;
class SidebarBanner;
class UserBar;
class VoiceChannelPanel;
class VoiceChannelTile;

class ChannelSidebar : public QWidget {
    Q_OBJECT
  public:
    explicit ChannelSidebar(QWidget* parent = nullptr);

    void setState(const ChannelSidebarState& state);
    // Lays the rows out again at a changed side-panel scale.
    void rescale() { rebuildBody(); }
    const ChannelSidebarState& state() const { return _state; }

    UserBar* userBar() const { return _userBar; }
    VoiceChannelPanel* voicePanel() const { return _voicePanel; }
    QString titleText() const;
    ChannelTile* tileFor(const QString& channelId) const;
    VoiceChannelTile* voiceTileFor(const QString& channelId) const;
    // The channel tiles shown, in order (collapsed categories hide theirs).
    QStringList visibleChannelIds() const;
    bool showsTextChannelsHeader() const;
    // Collapses or expands a category (by name, as the headers do) and shows the change.
    void toggleCategory(const QString& name);
    QSize sizeHint() const override;
    // The selected server's banner behind the header (hidden while it has none).
    SidebarBanner* banner() const { return _banner; }

  signals:
    void channelSelected(const QString& channelId);
    void voiceJoinRequested(const QString& channelId);
    void peerSelected(const QString& peerId);
    void createChannelRequested();
    void serverSettingsRequested();
    void inviteRequested();
    void storageRequested();
    void addFriendRequested();
    // The accept or reject button of an incoming friend request.
    void friendRequestAnswered(const QString& peerId, bool accept);
    void channelMenuRequested(const QString& channelId, QPoint globalPos);
    void categoryMenuRequested(const QString& name, int index, QPoint globalPos);
    void participantMenuRequested(const QString& peerId, QPoint globalPos);
    // A secondary click on a friend's conversation row.
    void peerMenuRequested(const QString& peerId, QPoint globalPos);
    void sidebarMenuRequested(QPoint globalPos);

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void rebuildBody();
    void buildHome();
    void buildServer();
    // Only who sits in the voice channels changed: their tiles take it in place.
    bool updateParticipantsOnly(const ChannelSidebarState& state);
    // The header's height and its title row's place, with or without a banner.
    void layoutHeader();

    ChannelSidebarState _state;
    std::optional<ChannelSidebarState> _built;  // what the body was last built from
    QHash<QString, bool> _builtCollapsed;       // and the category flags it was built with
    // The voice tiles of the body being replaced, by channel id: the new body takes them over,
    // so their rows go on fading and their speaking outlines keep their state.
    QHash<QString, class VoiceChannelTile*> _reusableVoiceTiles;
    QString _parsedText;
    QList<LayoutItem> _parsed;
    QWidget* _header;
    QBoxLayout* _headerRow;
    SidebarBanner* _banner;
    QLabel* _title;
    QWidget* _headerButtons;
    QWidget* _body;
    QBoxLayout* _bodyLayout;
    // The home list's friends as shown (none before it was first built, or while a server
    // shows); while the list is held they keep it.
    std::optional<QStringList> _friendOrder;
    class PointerHold* _hold;
    VoiceChannelPanel* _voicePanel;
    UserBar* _userBar;
};

}  // namespace tarvex
