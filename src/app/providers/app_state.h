/*
 * Keeps the client's state holders as members of one object and hands them out by reference. They
 * are linked in two stages: member initialisers pass earlier members to later ones, then the
 * constructor body installs callbacks for links that run the other way or in a circle. Derived
 * values name their source holders and compute from those holders' states. The hub takes the whole
 * container, the node takes the hub and the room takes the node, so these three close the list.
 * The order of the private members is therefore part of the behaviour, and moving one can hand a
 * holder an object not constructed yet.
 */
#pragma once
// The one application state container: created at start-up, it owns every state holder for the
// life of the process. Screens receive it and read the `xxxProvider` they need; holders reach one
// another through it.

#include <QObject>
#include <memory>

#include "app/providers/shell/accent_color_provider.h"
// Keyboard
#include "app/providers/shell/app_shortcuts_notifier.h"
#include "app/providers/media/audio_device_provider.h"
#include "app/providers/media/audio_playback_provider.h"
#include "app/providers/media/auto_download_provider.h"
#include "app/providers/shell/background_provider.h"
#include "app/providers/chat/composer_insert_provider.h"
#include "app/providers/base/derived_value.h"
#include "app/providers/shell/display_scale_provider.h"
#include "app/providers/shell/image_quality_provider.h"
#include "app/providers/shell/keybind_notifier.h"
#include "app/providers/shell/layout_prefs_provider.h"
#include "app/providers/shell/layout_provider.h"
#include "app/providers/shell/server_strip_layout_provider.h"
#include "app/providers/shell/split_view_provider.h"
#include "app/providers/chat/link_preview_provider.h"
// Messaging
#include "app/providers/people/blocked_users_notifier.h"
#include "calls/audio_route_notifier.h"
#include "calls/forwarder_info_notifier.h"
#include "calls/web_rtc_notifier.h"
#include "app/providers/servers/channel_access_families.h"
#include "app/providers/chat/channel_chat_notifier.h"
#include "app/providers/servers/channel_layout_notifier.h"
#include "app/providers/servers/channel_list_notifier.h"
#include "app/providers/chat/chat_notifier.h"
#include "app/providers/network/connection_status_notifier.h"
#include "app/providers/people/device_link_sync_notifier.h"
#include "app/providers/events/event_stream_notifier.h"
#include "app/providers/media/download_manager_notifier.h"
#include "app/providers/media/file_transfer_notifier.h"
#include "app/providers/media/share_tab_notifier.h"
#include "app/providers/people/favourite_friends_notifier.h"
#include "app/providers/people/friends_notifier.h"
#include "app/providers/servers/guest_mode_notifier.h"
#include "app/providers/network/relay_network_notifier.h"
#include "app/providers/network/turn_server_notifier.h"
#include "app/providers/people/identity_notifier.h"
#include "app/providers/people/local_nickname_notifier.h"
#include "app/providers/network/node_notifier.h"
#include "app/providers/events/notification_settings_notifier.h"
#include "app/providers/people/peer_directory.h"
#include "app/providers/people/peers_notifier.h"
#include "app/providers/chat/pinned_notifier.h"
#include "app/providers/servers/server_families.h"
#include "app/providers/servers/server_list_notifier.h"
#include "app/providers/network/sync_progress_notifier.h"
#include "app/providers/network/sync_status_notifier.h"
#include "app/providers/network/syncing_peers_notifier.h"
#include "app/providers/events/system_notification_notifier.h"
#include "app/providers/people/temporary_nickname_notifier.h"
#include "app/providers/chat/typing_notifier.h"
#include "app/providers/chat/unread_marker_notifier.h"
#include "app/providers/chat/unread_notifier.h"
#include "app/providers/people/verified_peers_notifier.h"
// End of messaging
#include "app/providers/network/network_privacy_provider.h"
#include "app/providers/chat/offline_inbox_provider.h"
#include "app/providers/base/preference_notifier.h"
#include "app/providers/voice/push_to_talk_state.h"
#include "app/providers/network/proxy_config_provider.h"
#include "app/providers/media/ringtone_provider.h"
#include "app/providers/base/settings_provider.h"
#include "app/providers/shell/shell_tab.h"
#include "app/providers/media/share_audio_provider.h"
#include "app/providers/media/sound_effects_provider.h"
#include "app/providers/media/storage_caps_provider.h"
#include "app/providers/shell/theme_provider.h"
#include "voice/recording_notifier.h"
#include "voice/voice_channel_notifier.h"
#include "app/providers/media/voice_settings_provider.h"
// Profiles and media
#include "app/providers/people/avatar_provider.h"
#include "app/providers/people/banner_provider.h"
#include "app/providers/media/emote_provider.h"
#include "app/providers/media/gif_library_provider.h"
#include "app/providers/media/gif_settings_provider.h"
#include "app/providers/media/sticker_provider.h"
#include "app/providers/people/profile_provider.h"
#include "app/providers/servers/server_avatar_anim_provider.h"
#include "app/providers/servers/server_avatar_provider.h"
#include "app/providers/servers/server_banner_provider.h"
// Calls
#include "archive/archive_area.h"
#include "calls/call_notifier.h"
#include "calls/ice_config_notifier.h"
#include "conference/conference_notifier.h"
#include "conference/room_notifier.h"
#include "app/services/report_sink.h"

namespace tarvex {

// The accessors ending in Provider return references, so repeated calls give the same holder and a
// kept reference is valid only as long as this object. Some of those holders sit inside another
// member, such as the call or the voice channel, and are reached through it.
class AppState : public QObject {
    Q_OBJECT
  public:
    // When the body runs, the members exist but the callbacks between them are still unset; the
    // body fills them in and calls the wiring functions for people, voice channel, call screen
    // share and conference. Code that runs inside a member's own constructor can therefore not
    // count on a callback such as the directory's displayNameFor. The body also makes the overall
    // connection value, and the relay bandwidth notifier, which observes that value.
    explicit AppState(QObject* parent = nullptr);
    // Members go in reverse order of declaration: the room before the node, the node before the
    // hub. The relay bandwidth notifier is no member but a child object, deleted by the QObject
    // base after the members; relayBandwidthProvider finds it among the direct children and
    // dereferences the result, so that child has to stay there.
    ~AppState() override;

    // The callbacks installed by the constructor capture this, and holders are built from their
    // neighbours here, so a copy would have its parts tied to the first object.
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // Audio and voice.
    MicGainNotifier& micGainProvider() { return _micGain; }
    VoiceEnhanceNotifier& voiceEnhanceProvider() { return _voiceEnhance; }
    VoiceEnhanceDynamicNotifier& voiceEnhanceDynamicProvider() { return _voiceEnhanceDynamic; }
    VoiceEnhanceStrengthNotifier& voiceEnhanceStrengthProvider() { return _voiceEnhanceStrength; }
    NoiseSuppressAiNotifier& noiseSuppressAiProvider() { return _noiseSuppressAi; }
    NoiseSuppressEngineNotifier& noiseSuppressEngineProvider() { return _noiseSuppressEngine; }
    AudioQualityNotifier& audioQualityProvider() { return _audioQuality; }
    AudioInputDeviceNotifier& audioInputDeviceProvider() { return _audioInputDevice; }
    AudioOutputDeviceNotifier& audioOutputDeviceProvider() { return _audioOutputDevice; }
    CameraDeviceNotifier& cameraDeviceProvider() { return _cameraDevice; }
    ShareAudioVolumeNotifier& shareAudioVolumeProvider() { return _shareAudioVolume; }
    ShareAudioDuckNotifier& shareAudioDuckProvider() { return _shareAudioDuck; }
    VoiceInputModeNotifier& voiceInputModeProvider() { return _voiceInputMode; }
    PttReleaseDelayNotifier& pttReleaseDelayProvider() { return _pttReleaseDelay; }
    KeybindNotifier& pttKeybindProvider() { return _pttKeybind; }
    KeybindNotifier& muteKeybindProvider() { return _muteKeybind; }
    KeybindNotifier& deafenKeybindProvider() { return _deafenKeybind; }
    RingtonePathNotifier& ringtonePathProvider() { return _ringtonePath; }
    RingtoneVolumeNotifier& ringtoneVolumeProvider() { return _ringtoneVolume; }
    RingtoneStartNotifier& ringtoneStartProvider() { return _ringtoneStart; }
    RingtoneEndNotifier& ringtoneEndProvider() { return _ringtoneEnd; }
    RingtoneDurationNotifier& ringtoneDurationProvider() { return _ringtoneDuration; }
    SoundEffectsEnabledNotifier& soundEffectsEnabledProvider() { return _soundEffectsEnabled; }
    SoundEffectsVolumeNotifier& soundEffectsVolumeProvider() { return _soundEffectsVolume; }
    // On while a hotkey capture field records keys; the shell's key handler ignores keys then.
    SettableValue<bool>& keybindCaptureActiveProvider() { return _keybindCaptureActive; }

    // Keyboard: the application shortcuts, loaded the first time a reader observes them.
    AppShortcutsNotifier& appShortcutsProvider() { return _appShortcuts; }

    // Network, privacy and storage.
    AlwaysRelayCallsNotifier& alwaysRelayCallsProvider() { return _alwaysRelayCalls; }
    PeerForwardingNotifier& peerForwardingProvider() { return _peerForwarding; }
    InvisibleModeNotifier& invisibleModeProvider() { return _invisibleMode; }
    OfflineInboxNotifier& offlineInboxProvider() { return _offlineInbox; }
    OfflineInboxRetentionNotifier& offlineInboxRetentionProvider() { return _offlineInboxRetention; }
    ProxyConfigNotifier& proxyConfigProvider() { return _proxyConfig; }
    LinkPreviewsEnabledNotifier& linkPreviewsEnabledProvider() { return _linkPreviewsEnabled; }
    EmbedProxyUrlNotifier& embedProxyUrlProvider() { return _embedProxyUrl; }
    AutoDownloadThresholdNotifier& autoDownloadThresholdProvider() { return _autoDownloadThreshold; }
    AutoDownloadOverridesNotifier& autoDownloadOverridesProvider() { return _autoDownloadOverrides; }
    AssetCacheCapNotifier& assetCacheCapProvider() { return _assetCacheCap; }
    VaultCacheCapNotifier& vaultCacheCapProvider() { return _vaultCacheCap; }
    FilesCacheCapNotifier& filesCacheCapProvider() { return _filesCacheCap; }
    ImageQualityNotifier& imageQualityProvider() { return _imageQuality; }
    MinimizeToTrayNotifier& minimizeToTrayProvider() { return _minimizeToTray; }

    // Appearance.
    ThemeModeNotifier& themeModeProvider() { return _themeMode; }
    AccentHueNotifier& accentHueProvider() { return _accentHue; }
    AccentPresetsNotifier& accentPresetsProvider() { return _accentPresets; }
    BackgroundNotifier& backgroundProvider() { return _background; }
    UiScaleNotifier& uiScaleProvider() { return _uiScale; }
    ChatTextScaleNotifier& chatTextScaleProvider() { return _chatTextScale; }
    PanelScaleNotifier& panelScaleProvider() { return _panelScale; }
    ProfileCardStyleNotifier& profileCardStyleProvider() { return _profileCardStyle; }
    ChannelSidebarWidthNotifier& channelSidebarWidthProvider() { return _channelSidebarWidth; }
    MemberPanelWidthNotifier& memberPanelWidthProvider() { return _memberPanelWidth; }
    ReduceMotionNotifier& reduceMotionProvider() { return _reduceMotion; }
    ReduceTransparencyNotifier& reduceTransparencyProvider() { return _reduceTransparency; }
    LayoutModeNotifier& layoutModeProvider() { return _layoutMode; }

    // Navigation flags and transient state; nothing here is stored but the collapsed groups.
    SettableValue<bool>& memberPanelProvider() { return _memberPanel; }
    // Push-to-talk as the microphone buttons show it (written by the hotkey controller).
    SettableValue<PushToTalkState>& pttStateProvider() { return _pttState; }
    SettableValue<bool>& windowFocusedProvider() { return _windowFocused; }
    SettableValue<bool>& windowVisibleProvider() { return _windowVisible; }
    SettableValue<bool>& chatAtBottomProvider() { return _chatAtBottom; }
    SettableValue<bool>& chatSearchOpenProvider() { return _chatSearchOpen; }
    SettableValue<bool>& helpPanelOpenProvider() { return _helpPanelOpen; }
    SettableValue<bool>& annotationModeProvider() { return _annotationMode; }
    PlayingFile& currentlyPlayingAudioProvider() { return _playingAudio; }
    PlayingFile& currentlyPlayingVideoProvider() { return _playingVideo; }
    SettableValue<bool>& guestTabOpenProvider() { return _guestTabOpen; }
    SettableValue<bool>& shareTabOpenProvider() { return _shareTabOpen; }
    SettableValue<bool>& archiveTabOpenProvider() { return _archiveTabOpen; }
    SettableValue<bool>& conferenceTabOpenProvider() { return _conferenceTabOpen; }
    DerivedValue<bool>& anyShellTabOpenProvider() { return _anyShellTabOpen; }
    // The namespace has to be spelled out: inside the class the plain name finds this one-argument
    // member and hides the free function. The free function gets all four flags at once, so
    // callers need not reset the other tabs themselves.
    void setShellTab(std::optional<ShellTab> tab) { tarvex::setShellTab(shellTabFlags(), tab); }
    ComposerInsertNotifier& composerInsertProvider() { return _composerInsert; }
    CollapsedMemberGroupsNotifier& collapsedMemberGroupsProvider() { return _collapsedMemberGroups; }
    // The dock layout's split view: the right pane, divider, focused pane, pending migration.
    SplitViewNotifier& splitViewProvider() { return _splitView; }

    // Profiles and media: peers' profiles, avatars and banners, servers' icons and banners. The
    // event router reloads them on profile, server and asset-arrival events.
    ProfileNotifier& profileProvider() { return _profiles; }
    AvatarNotifier& avatarProvider() { return _avatars; }
    BannerFamily& bannerProvider() { return _banners; }
    ServerAvatarNotifier& serverAvatarProvider() { return _serverAvatars; }
    ServerAvatarAnimNotifier& serverAvatarAnimProvider() { return _serverAvatarAnims; }
    ServerBannerNotifier& serverBannerProvider() { return _serverBanners; }
    // Emotes, stickers and GIFs.
    EmoteLibrary& emoteLibrary() { return _emoteLibrary; }
    StickerLibrary& stickerLibrary() { return _stickerLibrary; }
    GifSettings& gifSettings() { return _gifSettings; }
    GifLibraryNotifier& gifLibraryProvider() { return _gifLibrary; }

    // The automatic-download limit of one conversation ("dm:<peer>", "server:<server>").
    long long effectiveAutoDownloadMbRead(const std::string& conversationKey) {
        // Both holders are passed along because the limit depends on the general threshold and on
        // the overrides, which are looked up by the conversation key.
        return tarvex::effectiveAutoDownloadMbRead(_autoDownloadThreshold, _autoDownloadOverrides,
                                                   conversationKey);
    }

    // Messaging: conversations, unread state, notifications, servers, identity, node and the event
    // hub. `peerDirectory` is where the device-link, profile and member holders install their lookups.
    PeerDirectory& peerDirectory() { return _peerDirectory; }
    IdentityNotifier& identityProvider() { return _identity; }
    DeviceLinkSyncNotifier& deviceLinkSyncProvider() { return _deviceLinkSync; }
    NodeNotifier& nodeProvider() { return _node; }
    // Outgoing files and incoming share-backed ones, fed by the composers and the event hub.
    FileTransferNotifier& fileTransferProvider() { return _fileTransfer; }
    // Content shares for the share dashboard, the downloads popup and the paste-link dialog.
    ShareTabNotifier& shareTabProvider() { return _shareTab; }
    ShareDownloadPathNotifier& shareDownloadPathProvider() { return _shareDownloadPath; }
    // Files the user saved and vault rebalances, listed by the downloads popup.
    DownloadManagerNotifier& downloadManagerStateProvider() { return _downloadManager; }
    EventStreamNotifier& eventStreamProvider() { return _eventStream; }
    // Guest mode: the saved public servers and what the hub learnt of their public channels.
    SavedGuestServersNotifier& savedGuestServersProvider() { return _savedGuestServers; }
    GuestModeNotifier& guestModeProvider() { return _guestMode; }
    // Asks for the channel lists of the saved real-time and on-launch servers.
    QCoro::Task<void> autoJoinGuestRooms();
    // The data-channel transport's owner; the event hub feeds it.
    WebRtcNotifier& webRtcProvider() { return _webRtc; }
    // The media forwarder the network advertised; the hub sets it.
    ForwarderInfoNotifier& forwarderInfoProvider() { return _forwarderInfo; }
    // The call's output routes; none on the desktop.
    AudioRouteNotifier& audioRouteProvider() { return _audioRoute; }
    ChatNotifier& chatProvider() { return _chat; }
    LastDmMessageNotifier& lastDmMessageProvider() { return _lastDmMessage; }
    ChannelChatNotifier& channelChatProvider() { return _channelChat; }
    TypingNotifier& typingProvider() { return _typing; }
    PinnedNotifier& pinnedProvider() { return _pinned; }
    SettableValue<std::optional<QString>>& selectedPeerProvider() { return _selectedPeer; }
    SettableValue<std::optional<QString>>& selectedServerProvider() { return _selectedServer; }
    SettableValue<std::optional<QString>>& selectedChannelProvider() { return _selectedChannel; }
    SettableValue<bool>& serverSettingsOpenProvider() { return _serverSettingsOpen; }
    UnreadNotifier& unreadProvider() { return _unread; }
    NotificationSettingsNotifier& notificationSettingsProvider() { return _notificationSettings; }
    SystemNotificationNotifier& systemNotificationProvider() { return _systemNotification; }
    ServerListNotifier& serverListProvider() { return _serverList; }
    ServerStripLayoutNotifier& serverStripLayoutProvider() { return _serverStripLayout; }
    ChannelListNotifier& channelListProvider() { return _channelList; }
    BlockedUsersNotifier& blockedUsersProvider() { return _blockedUsers; }
    VerifiedPeersNotifier& verifiedPeersProvider() { return _verifiedPeers; }
    SyncStatusNotifier& syncStatusProvider() { return _syncStatus; }
    SyncingPeersNotifier& syncingPeersProvider() { return _syncingPeers; }
    SyncProgressNotifier& syncProgressProvider() { return _syncProgress; }
    PeersNotifier& peersProvider() { return _peers; }
    InvisiblePeersNotifier& invisiblePeersProvider() { return _invisiblePeers; }
    OnlineIdentitiesNotifier& onlineIdentitiesProvider() { return _onlineIdentities; }
    ConnectionStatusNotifier& connectionStatusProvider() { return _connectionStatus; }
    UnreadMarkerNotifier& unreadMarkerProvider() { return _unreadMarker; }
    TemporaryNicknameNotifier& temporaryNicknameProvider() { return _temporaryNickname; }
    LocalNicknameNotifier& localNicknameProvider() { return _localNicknames; }

    // Friends and favourites; the derived lists follow the records, the online identities, the
    // display names (profiles and local nicknames) and the favourites.
    FriendsNotifier& friendsProvider() { return _friends; }
    FavouriteFriendsNotifier& favouriteFriendsProvider() { return _favouriteFriends; }
    DerivedValue<std::vector<FriendInfo>>& sortedFriendsProvider() { return _sortedFriends; }
    DerivedValue<std::vector<FriendInfo>>& friendsBarDisplayProvider() { return _friendsBarDisplay; }
    DerivedValue<int>& pendingFriendCountProvider() { return _pendingFriendCount; }

    // The selected server's channel layout and the channels the user may see; the last channel
    // chosen per server is written by the navigation screens.
    ChannelLayoutNotifier& channelLayoutProvider() { return _channelLayout; }
    // Keyed by server id, with the channel id as the value. A server the user has not opened a
    // channel in has no entry, so readers have to handle a missing key.
    SettableValue<std::map<QString, QString>>& lastChannelPerServerProvider() {
        return _lastChannelPerServer;
    }
    DerivedValue<ChannelMap>& visibleChannelsProvider() { return _visibleChannels; }
    // True for a channel the current map does not hold (another server's).
    bool canPostInChannel(const QString& channelId, const QString& serverId) const;

    // Per-server and per-channel values read from the replicated server state.
    auto& serverMembersProvider() { return _serverFamilies.serverMembersProvider; }
    // The families are public data members of _serverFamilies, returned with a deduced type. The
    // ampersand matters: plain auto would return by value instead of handing out the shared
    // family.
    auto& serverReportsProvider() { return _serverFamilies.serverReportsProvider; }
    auto& serverLabelsProvider() { return _serverFamilies.serverLabelsProvider; }
    auto& serverIsNsfwProvider() { return _serverFamilies.serverIsNsfwProvider; }
    auto& myPermissionsProvider() { return _serverFamilies.myPermissionsProvider; }
    auto& myRoleProvider() { return _serverFamilies.myRoleProvider; }
    // Returns the map by value, so what the caller holds does not follow later changes. The
    // directory's serverNickname lookup asks the same family for each name and returns none for a
    // peer without an entry, which lets the general name take over.
    std::map<QString, QString> serverNicknames(const QString& serverId) {
        return _serverFamilies.serverNicknames(serverId);
    }
    auto& serverChannelsProvider() { return _channelAccess.serverChannelsProvider; }
    auto& channelGrantsProvider() { return _channelAccess.channelGrantsProvider; }
    auto& myChannelGrantProvider() { return _channelAccess.myChannelGrantProvider; }
    auto& mutedMembersProvider() { return _channelAccess.mutedMembersProvider; }
    auto& myMuteStatusProvider() { return _channelAccess.myMuteStatusProvider; }
    // Gives the whole set of families to code that needs more than one of the values handed out
    // singly above.
    ChannelAccessFamilies& channelAccess() { return _channelAccess; }
    // The user bar's indicator, from the node's status and the relay link.
    StateNotifier<OverallConnection>& overallConnectionProvider() { return *_overallConnection; }

    // Calls: the relay in use (set when the start-up sequence hands it to the core) and the ICE
    // configurations peer connections are created with.
    SettableValue<QString>& relayDomainProvider() { return _relayDomain; }
    // The relay the user names for the next start, the saved relays and the relay's figures.
    RelayNetworkNotifier& relayNetworkProvider() { return _relayNetwork; }
    IceConfigNotifier& iceConfigProvider() { return _iceConfig; }
    TurnServerNotifier& turnServerProvider() { return _turnServer; }
    // The one-to-one call, its speaking record and the call view's tile choices.
    CallNotifier& callProvider() { return _call; }
    VoiceChannelNotifier& voiceChannelProvider() { return _voiceChannel; }
    // This record and the local one below belong to _voiceChannel and have no member here; they
    // live exactly as long as that holder.
    VcSpeakingNotifier& vcSpeakingProvider() { return _voiceChannel.speakingProvider(); }
    VcLocalSpeakingNotifier& vcLocalSpeakingProvider() { return _voiceChannel.localSpeakingProvider(); }
    RecordingNotifier& recordingProvider() { return _recording; }
    // The user's meeting rooms and the meeting the user hosts or joins.
    ConferenceNotifier& conferenceProvider() { return _conference; }
    // The network room entered by code or room invite link.
    RoomNotifier& roomProvider() { return _room; }
    // Like the two choices below, this is owned by the call holder, so the call view's state lies
    // with the call and not among the navigation flags.
    CallSpeakingNotifier& callSpeakingProvider() { return _call.speakingProvider(); }
    SettableValue<DmFocusedSource>& focusedDmSourceProvider() { return _call.focusedDmSourceProvider(); }
    SettableValue<bool>& dmShareGridViewProvider() { return _call.dmShareGridViewProvider(); }

    // The archive, vault, recovery pool and storage screens' holders.
    ArchiveArea& archiveArea() { return _archiveArea; }

  private:
    MicGainNotifier _micGain;
    VoiceEnhanceNotifier _voiceEnhance;
    VoiceEnhanceDynamicNotifier _voiceEnhanceDynamic;
    VoiceEnhanceStrengthNotifier _voiceEnhanceStrength;
    NoiseSuppressAiNotifier _noiseSuppressAi;
    NoiseSuppressEngineNotifier _noiseSuppressEngine;
    AudioQualityNotifier _audioQuality;
    AudioInputDeviceNotifier _audioInputDevice;
    AudioOutputDeviceNotifier _audioOutputDevice;
    CameraDeviceNotifier _cameraDevice;
    ShareAudioVolumeNotifier _shareAudioVolume;
    ShareAudioDuckNotifier _shareAudioDuck;
    VoiceInputModeNotifier _voiceInputMode;
    PttReleaseDelayNotifier _pttReleaseDelay;
    // The three keybinds share one type and differ only in the two texts given here: a key of
    // their own and a combination, such as ctrl+space for this one. Two holders with the same key
    // would no longer be told apart.
    KeybindNotifier _pttKeybind{"ptt_keybind", "ctrl+space"};
    KeybindNotifier _muteKeybind{"mute_keybind", "ctrl+shift+m"};
    KeybindNotifier _deafenKeybind{"deafen_keybind", "ctrl+shift+d"};
    RingtonePathNotifier _ringtonePath;
    // Its sink, set by the constructor, passes the value to SoundService as ringtoneVolume.
    // SoundService also starts and stops the ringback of the one-to-one call.
    RingtoneVolumeNotifier _ringtoneVolume;
    RingtoneStartNotifier _ringtoneStart;
    RingtoneEndNotifier _ringtoneEnd;
    RingtoneDurationNotifier _ringtoneDuration;
    // SoundService does not read this holder. The constructor gives it a sink that copies the
    // switch into the service, and the volume below has a sink of its own, so a new sound setting
    // needs such a sink before it has an effect there.
    SoundEffectsEnabledNotifier _soundEffectsEnabled;
    SoundEffectsVolumeNotifier _soundEffectsVolume;
    SettableValue<bool> _keybindCaptureActive{false};
    // Keyboard
    AppShortcutsNotifier _appShortcuts;

    // Read in two ways: _iceConfig gets the holder at construction, and _call asks for its current
    // state through a callback, so a change is seen the next time the call asks.
    AlwaysRelayCallsNotifier _alwaysRelayCalls;
    PeerForwardingNotifier _peerForwarding;
    InvisibleModeNotifier _invisibleMode;
    // Stands before _offlineInbox, which is built from it. The accessors above list the two the
    // other way round, but only the order here decides which is constructed first.
    OfflineInboxRetentionNotifier _offlineInboxRetention;
    OfflineInboxNotifier _offlineInbox{_offlineInboxRetention};
    ProxyConfigNotifier _proxyConfig;
    LinkPreviewsEnabledNotifier _linkPreviewsEnabled;
    EmbedProxyUrlNotifier _embedProxyUrl;
    // The threshold and the overrides need each other, which initialisers cannot express for two
    // members. The constructor body links them with attachOverrides on this one and
    // attachThreshold on the other, and both calls are needed.
    AutoDownloadThresholdNotifier _autoDownloadThreshold;
    AutoDownloadOverridesNotifier _autoDownloadOverrides;
    // Besides the composers and the hub, the data-channel transport reports here: _webRtc calls
    // onFileBytesProgress with the transfer id, the bytes received and the total.
    FileTransferNotifier _fileTransfer;
    ShareTabNotifier _shareTab;
    ShareDownloadPathNotifier _shareDownloadPath;
    DownloadManagerNotifier _downloadManager;
    AssetCacheCapNotifier _assetCacheCap;
    VaultCacheCapNotifier _vaultCacheCap;
    FilesCacheCapNotifier _filesCacheCap;
    ImageQualityNotifier _imageQuality;
    MinimizeToTrayNotifier _minimizeToTray;

    ThemeModeNotifier _themeMode;
    AccentHueNotifier _accentHue;
    AccentPresetsNotifier _accentPresets;
    BackgroundNotifier _background;
    UiScaleNotifier _uiScale;
    ChatTextScaleNotifier _chatTextScale;
    PanelScaleNotifier _panelScale;
    ProfileCardStyleNotifier _profileCardStyle;
    ChannelSidebarWidthNotifier _channelSidebarWidth;
    MemberPanelWidthNotifier _memberPanelWidth;
    ReduceMotionNotifier _reduceMotion;
    ReduceTransparencyNotifier _reduceTransparency;
    LayoutModeNotifier _layoutMode;

    // Gathers the four tab flags anew on each call. The values are matched by position, so the
    // order guest, share, archive, conference has to agree with ShellTabFlags; all four have one
    // type, and the compiler would accept two of them swapped.
    ShellTabFlags shellTabFlags() {
        return {_guestTabOpen, _shareTabOpen, _archiveTabOpen, _conferenceTabOpen};
    }

    SettableValue<bool> _memberPanel{true};
    SettableValue<PushToTalkState> _pttState{{}};
    SettableValue<bool> _windowFocused{true};
    // Starts as true. The constructor listens only for changes and then tells _relayNetwork the
    // opposite value, as that holder asks whether the window is hidden; the starting value itself
    // is not passed on. The relay bandwidth notifier and the system notifications use this flag as
    // well.
    SettableValue<bool> _windowVisible{true};
    SettableValue<bool> _chatAtBottom{true};
    SettableValue<bool> _chatSearchOpen{false};
    SettableValue<bool> _helpPanelOpen{false};
    SettableValue<bool> _annotationMode{false};
    PlayingFile _playingAudio{std::nullopt};
    PlayingFile _playingVideo{std::nullopt};
    SettableValue<bool> _guestTabOpen{false};
    SettableValue<bool> _shareTabOpen{false};
    SettableValue<bool> _archiveTabOpen{false};
    SettableValue<bool> _conferenceTabOpen{false};
    // The source list and shellTabFlags have to name the same flags. A fifth tab read by the
    // function but absent from the list would change without this value being computed again. The
    // flags stand above, so they exist when their addresses are taken.
    DerivedValue<bool> _anyShellTabOpen{
        {&_guestTabOpen, &_shareTabOpen, &_archiveTabOpen, &_conferenceTabOpen},
        [this] { return anyShellTabOpen(shellTabFlags()); }};
    ComposerInsertNotifier _composerInsert;
    CollapsedMemberGroupsNotifier _collapsedMemberGroups;
    SplitViewNotifier _splitView;

    // Profiles and media
    ProfileNotifier _profiles;
    AvatarNotifier _avatars;
    BannerFamily _banners;
    ServerAvatarNotifier _serverAvatars;
    ServerAvatarAnimNotifier _serverAvatarAnims;
    ServerBannerNotifier _serverBanners;
    EmoteLibrary _emoteLibrary;
    StickerLibrary _stickerLibrary;
    GifSettings _gifSettings;
    // Built from _gifSettings, which therefore has to stay above it.
    GifLibraryNotifier _gifLibrary{_gifSettings};

    // Messaging (declared after the window flags they read; the hub last, as it reads them all).
    PeerDirectory _peerDirectory;
    // _profiles is declared earlier and cannot take this holder in its initialiser, so the
    // constructor gives it an ownPeerId callback that reads the id from here when asked.
    IdentityNotifier _identity;
    DeviceLinkSyncNotifier _deviceLinkSync;
    NotificationSettingsNotifier _notificationSettings;
    // Starts a chain: _chat is built from this holder and _lastDmMessage from _chat, so the three
    // keep this order. In the other direction it reports each key it notes as seen, with the
    // previous value, through noteSeen to _unreadMarker, which is declared further down and so is
    // linked by callback.
    UnreadNotifier _unread{_notificationSettings, _identity, _peerDirectory};
    ChatNotifier _chat{_identity, _unread};
    LastDmMessageNotifier _lastDmMessage{_chat};
    ChannelChatNotifier _channelChat{_identity};
    TypingNotifier _typing;
    PinnedNotifier _pinned;
    // No value means nothing is selected, for this one and the two below. An unset server is a
    // case of its own: visibleChannels then returns the whole channel map unfiltered.
    SettableValue<std::optional<QString>> _selectedPeer{std::nullopt};
    SettableValue<std::optional<QString>> _selectedServer{std::nullopt};
    SettableValue<std::optional<QString>> _selectedChannel{std::nullopt};
    SettableValue<bool> _serverSettingsOpen{false};
    ServerListNotifier _serverList;
    ServerStripLayoutNotifier _serverStripLayout{_serverList};
    // Follows the selected server, so its map covers one server at a time. canPostInChannel looks
    // only in this map and answers true for an id it does not find, so a true answer does not
    // prove that the channel is known.
    ChannelListNotifier _channelList{_selectedServer};
    // The arguments are matched by position. The two window flags have the same type, visible
    // first and focused second, and swapping them would still compile.
    SystemNotificationNotifier _systemNotification{_notificationSettings, _serverList,    _channelList,
                                                   _windowVisible,        _windowFocused, _peerDirectory};
    BlockedUsersNotifier _blockedUsers;
    VerifiedPeersNotifier _verifiedPeers;
    SyncStatusNotifier _syncStatus;
    SyncingPeersNotifier _syncingPeers;
    SyncProgressNotifier _syncProgress;
    PeersNotifier _peers;
    InvisiblePeersNotifier _invisiblePeers;
    // Combines the peers, the invisible peers and the directory, so one person seen under several
    // peer ids can be treated as one identity.
    OnlineIdentitiesNotifier _onlineIdentities{_peers, _invisiblePeers, _peerDirectory};
    ConnectionStatusNotifier _connectionStatus;
    // Takes the selection holders and _splitView, since with a split view a conversation can be
    // open in the second pane without being the selected one. All four are declared above.
    UnreadMarkerNotifier _unreadMarker{_selectedPeer, _selectedServer, _selectedChannel, _splitView};
    TemporaryNicknameNotifier _temporaryNickname;
    LocalNicknameNotifier _localNicknames;
    FriendsNotifier _friends;
    FavouriteFriendsNotifier _favouriteFriends;
    // The names come through _peerDirectory, which is not a source, so the holders behind the
    // names, _profiles and _localNicknames, are listed in its place. Without them a renamed friend
    // would keep the old position until a record or an online state changed. The lookup
    // displayNameFor is installed only in the constructor body, so the list has its names in order
    // only after that.
    DerivedValue<std::vector<FriendInfo>> _sortedFriends{
        {&_friends, &_onlineIdentities, &_profiles, &_localNicknames}, [this] {
            return sortedFriends(_friends.state(), _onlineIdentities.state(), _peerDirectory.identityOf,
                                 _peerDirectory.displayNameFor);
        }};
    // Built on the sorted list and not on the records, so a change of name travels in two steps,
    // first to _sortedFriends and then here. That is why neither profiles nor nicknames appear
    // among its sources.
    DerivedValue<std::vector<FriendInfo>> _friendsBarDisplay{
        {&_sortedFriends, &_favouriteFriends}, [this] {
            return friendsBarDisplay(_sortedFriends.state(), _favouriteFriends.state(),
                                     _peerDirectory.identityOf);
        }};
    // Depends on the friend records alone; changes of names or online states leave it as it is.
    DerivedValue<int> _pendingFriendCount{{&_friends},
                                          [this] { return pendingFriendCount(_friends.state()); }};
    ChannelLayoutNotifier _channelLayout;
    SettableValue<std::map<QString, QString>> _lastChannelPerServer{{}};
    // Both sources are needed, because visibleChannels reads the selection as well as the map:
    // clearing the selected server changes the result even when the map stays the same.
    DerivedValue<ChannelMap> _visibleChannels{{&_channelList, &_selectedServer},
                                              [this] { return visibleChannels(); }};
    // Also serves the directory: its serverNickname callback searches the nickname map of the
    // given server for the peer.
    ServerFamilies _serverFamilies;
    // Takes the identity, the directory, the channel list and the selected server, so it has to
    // stay below all four.
    ChannelAccessFamilies _channelAccess{_identity, _peerDirectory, _channelList, _selectedServer};
    // With a server selected, it copies only the entries whose canView is set: of three channels
    // with one hidden, two remain. With none selected, it returns the full map. The result is a
    // new map each time, and _visibleChannels keeps the latest for its readers.
    ChannelMap visibleChannels() const;
    // Reads the node, so it is made once the node exists.
    std::unique_ptr<DerivedValue<OverallConnection>> _overallConnection;

    SettableValue<QString> _relayDomain{QString()};
    RelayNetworkNotifier _relayNetwork;
    // Composes from the relay switch and the relay domain. Two others read the outcome: _webRtc
    // takes the state as the configuration for its connections, and _call treats a non-empty list
    // of uris as a named TURN server.
    IceConfigNotifier _iceConfig{_alwaysRelayCalls, _relayDomain, &sendToCoreLog};
    TurnServerNotifier _turnServer{_iceConfig};
    // Gets its ICE configuration through a callback and not as a stored value, so a connection
    // made after a change of relay or switch can use the new configuration.
    WebRtcNotifier _webRtc{_identity, _peerDirectory};
    AudioRouteNotifier _audioRoute;
    ForwarderInfoNotifier _forwarderInfo;
    // Its media session comes from the makeMedia callback, which builds a VoiceCallMedia on this
    // container. Relay switch, TURN check and sounds are callbacks too, so the holder itself needs
    // only the identity and the directory. Effects other than joining and leaving play the toggle
    // sound.
    CallNotifier _call{_identity, _peerDirectory};
    VoiceChannelNotifier _voiceChannel;
    RecordingNotifier _recording;
    // Is built from the voice channel holder and the channel chat, so a meeting works on the same
    // two objects as the server channels.
    ConferenceNotifier _conference{_voiceChannel, _channelChat};
    ArchiveArea _archiveArea;
    // The constructor sets its requests for channel lists and for leaving a room as detached
    // tasks, whose failures are logged and do not reach the user's action. Removing a server also
    // clears it from _guestMode. autoJoinGuestRooms waits for the list to load, checks that this
    // object still exists, and then asks for the channels of servers in real-time or on-launch
    // mode only.
    SavedGuestServersNotifier _savedGuestServers;
    GuestModeNotifier _guestMode;
    // Receives the container while it is still being built: _node and _room are not constructed
    // yet and _overallConnection is still null. Its constructor may keep the reference, but those
    // three can be used only later.
    EventStreamNotifier _eventStream{*this};
    // Needs the hub, so it cannot move above it; this is also why _overallConnection, which reads
    // the node, is made in the constructor body. Guest rooms are asked for when the status turns
    // to connected, not at each change: connected, lost, connected again asks twice, while a
    // further change during one connection asks nothing.
    NodeNotifier _node{_identity, _eventStream};
    // Comes last because it is built from _node, and so it is also the first member to be
    // destroyed.
    RoomNotifier _room{_node, _peers, _selectedPeer};
};

}  // namespace tarvex
