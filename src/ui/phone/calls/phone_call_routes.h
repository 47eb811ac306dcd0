#pragma once
// How the phone layout reaches its call pages: their factories in the screen registry, pushing
// them on the phone navigator (the call and voice pages slide up; the call page is named
// "call-screen"), and the few steps the pages share with the holders.

#include <QString>
#include <qcoro/qcorotask.h>

class QWidget;

namespace tarvex {

class DmPaneHeader;

class AppState;
class CallNotifier;
class MobileNavigator;
class ScreenRegistry;
struct ScreenContext;
struct ScreenRoute;

void registerPhoneCallScreens(ScreenRegistry& registry);

// The navigator that holds `widget`'s page; none outside the phone shell.
MobileNavigator* phoneNavigatorOf(QWidget* widget);

// Pushes a call route of the registry (`phoneCall`, `phoneVoiceChannel`, `phoneConferences`).
QWidget* pushPhoneCallRoute(MobileNavigator& navigator, ScreenRegistry& registry, ScreenContext& context,
                            const ScreenRoute& route);
ScreenRoute phoneCallRoute(const QString& peerId);
ScreenRoute phoneVoiceRoute(const QString& serverId, const QString& channelId, const QString& name);

// Both floating pills over `host` (the phone shell, a conversation page); they open their page on
// the phone navigator that holds the host.
void hostPhoneCallPills(QWidget* host, AppState& state, ScreenRegistry& registry, ScreenContext& context);

// The voice and video call buttons of a direct conversation's page header: each rings the peer
// (when no call runs; the video one with the camera on) and opens the call page, which the voice
// one opens again while the call with the peer runs.
void bindPhoneCallButtons(DmPaneHeader* header, const QString& peerId, ScreenRegistry& registry,
                          ScreenContext& context);

// A voice channel tapped in the channel tree: joins it unless the user is in it, and opens its page
// over the channel's conversation page.
void openPhoneVoiceChannel(QWidget* from, ScreenRegistry& registry, ScreenContext& context,
                           const QString& serverId, const QString& channelId, const QString& name);

// The phone's share of a screen in the call: the first whole screen the capturer lists, with or
// without the device's sound, through the call's own share.
QCoro::Task<void> startWholeScreenShare(CallNotifier& calls, bool shareDeviceAudio);

}  // namespace tarvex
