/*
 * Registers the phone's call, voice channel and conferences pages and brings them onto its
 * navigator. The pills, the header buttons, an answered call and a tapped channel all end in
 * pushPhoneCallRoute, which builds the page through the registry and avoids a second copy of the
 * page on top. Much of this runs later, from signals, timers or callbacks, so the widgets
 * concerned are held in a QPointer and checked again before use. The registry and the context are
 * captured by reference and must outlive those handlers. Starting a whole-screen share is a
 * separate coroutine on the call holder.
 */
#include "ui/phone/calls/phone_call_routes.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "app/detached_task.h"

#include "app/providers/app_state.h"
#include "binding/desktop_capturer_source_native.h"
#include "ui/common/frame/shell_glyph.h"
#include "tarvex/log_area.h"
#include "ui/chat/panes/chat_pane.h"
#include "ui/chat/panes/pane_headers.h"
#include "ui/phone/calls/call_page_rules.h"
#include "ui/phone/calls/mobile_call_pills.h"
#include "ui/phone/calls/mobile_call_screen.h"
#include "ui/phone/calls/mobile_conferences_route.h"
#include "ui/phone/calls/mobile_voice_channel_route.h"
#include "ui/phone/mobile_route.h"
#include "ui/routes/screen_registry.h"
#include "ui/screen_share/screen_share_picker.h"

namespace tarvex {

void registerPhoneCallScreens(ScreenRegistry& registry) {
    registry.add(RouteKind::phoneCall, [](const ScreenRoute& route, ScreenContext& context) -> QWidget* {
        if (!route.conversation.peerId) return nullptr;
        return new MobileCallScreen(context.state, *route.conversation.peerId);
    });
    registry.add(RouteKind::phoneVoiceChannel,
                 [](const ScreenRoute& route, ScreenContext& context) -> QWidget* {
                     if (!route.conversation.serverId || !route.conversation.channelId) return nullptr;
                     return new MobileVoiceChannelRoute(context.state, *route.conversation.serverId,
                                                        *route.conversation.channelId, route.title);
                 });
    // Unlike the two factories above, this one keeps the registry by reference, because the
    // conferences page takes it too; the registry must stay alive at its address while the factory
    // can run.
    registry.add(RouteKind::phoneConferences,
                 [&registry](const ScreenRoute&, ScreenContext& context) -> QWidget* {
                     return new MobileConferencesRoute(context.state, registry, context);
                 });
}

// Climbs from the widget itself to its ancestors and takes the first one with a navigator as a
// direct child, so a navigator buried in a sibling's branch is not picked up by mistake.
MobileNavigator* phoneNavigatorOf(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* navigator = w->findChild<MobileNavigator*>(QString(), Qt::FindDirectChildrenOnly))
            return navigator;
    }
    return nullptr;
}

ScreenRoute phoneCallRoute(const QString& peerId) {
    return ScreenRoute::of(RouteKind::phoneCall, ConversationKey::direct(peerId));
}

ScreenRoute phoneVoiceRoute(const QString& serverId, const QString& channelId, const QString& name) {
    ScreenRoute route =
        ScreenRoute::of(RouteKind::phoneVoiceChannel, ConversationKey::channel(serverId, channelId));
    // The title is how the name reaches the page: the registered factory passes route.title on as
    // the channel name.
    route.title = name;
    return route;
}

QWidget* pushPhoneCallRoute(MobileNavigator& navigator, ScreenRegistry& registry, ScreenContext& context,
                            const ScreenRoute& route) {
    // Decides three things below: whether a page already on top is reused, whether the new page is
    // marked with its key, and whether it slides up or in from the right.
    const bool fullScreenCall =
        route.kind == RouteKind::phoneCall || route.kind == RouteKind::phoneVoiceChannel;
    const QString name =
        route.kind == RouteKind::phoneCall ? QString::fromLatin1(kCallScreenRouteName) : QString();
    // One page per call or voice channel on top: a second way there (the pill tapped while the
    // join still opens its page) finds the page already shown.
    const QString key = routeKindName(route.kind) + QLatin1Char(':') + route.key();
    // Only the top page is compared, so the same call lower in the stack does not stop a push. A
    // page without the property reads as an empty string, which cannot equal a key, since a key
    // contains at least the colon.
    if (QWidget* top = navigator.top();
        fullScreenCall && top && top->property("phoneCallKey").toString() == key)
        return top;
    // The route is captured by value, so the builder does not depend on the caller's object still
    // being there when it runs.
    QWidget* page = navigator.push(tarvexMobileRoute(
        [&registry, &context, route] { return registry.build(route, context); }, name,
        fullScreenCall ? TarvexRouteTransition::slideUp : TarvexRouteTransition::slideRight));
    if (page && fullScreenCall) page->setProperty("phoneCallKey", key);
    return page;
}

void hostPhoneCallPills(QWidget* host, AppState& state, ScreenRegistry& registry, ScreenContext& context) {
    new MobileActiveCallPill(state, host);
    QPointer<QWidget> guard(host);
    new MobileVoiceChannelPill(state, host, [guard, &registry, &context](const ScreenRoute& route) {
        MobileNavigator* navigator = guard ? phoneNavigatorOf(guard) : nullptr;
        if (navigator) pushPhoneCallRoute(*navigator, registry, context, route);
    });
    // The host that holds the phone's navigator (the phone shell) opens the call page when the
    // user answers a call while it shows (the incoming-call card, a notification's answer).
    auto* navigator = host->findChild<MobileNavigator*>(QString(), Qt::FindDirectChildrenOnly);
    // A host without a navigator of its own, such as a conversation page, gets the pills but not
    // the watch below, so one answered call is not opened by several hosts.
    if (!navigator) return;
    // Seeded with the present state, so the first change is compared with what was true at
    // hosting. It is shared because the handler needs to write to it between runs.
    auto before = std::make_shared<CallState>(state.callProvider().state());
    QPointer<MobileNavigator> stack(navigator);
    QObject::connect(&state.callProvider(), &StateHolder::changed, host,
                     [guard, stack, before, &state, &registry, &context] {
                         const CallState now = state.callProvider().state();
                         const bool answered = callAnsweredHere(*before, now);
                         *before = now;
                         // The previous state is already replaced at this point, so a call
                         // answered while the host is hidden is not opened by a later change.
                         if (!answered || !guard || !stack || !guard->isVisible()) return;
                         logs::callUi.info() << "opening the call page of the answered call";
                         pushPhoneCallRoute(*stack, registry, context,
                                            phoneCallRoute(now.peerId.value_or(QString())));
                     });
}

void bindPhoneCallButtons(DmPaneHeader* header, const QString& peerId, ScreenRegistry& registry,
                          ScreenContext& context) {
    AppState* state = &context.state;
    QObject::connect(header, &DmPaneHeader::phoneCallRequested, header,
                     [header, peerId, state, &registry, &context](bool video) {
                         const CallState& call = state->callProvider().state();
                         // A call with someone else makes both buttons do nothing. With this
                         // peer's call running, voice opens the page again and video does nothing;
                         // with no call, either one starts it.
                         if (call.status != CallStatus::idle && call.peerId != peerId) return;
                         // Lets the callback run after the header has been destroyed: it then
                         // finds no navigator and pushes nothing.
                         QPointer<QWidget> guard(header);
                         const auto open = [guard, peerId, &registry, &context] {
                             MobileNavigator* navigator = guard ? phoneNavigatorOf(guard) : nullptr;
                             if (navigator)
                                 pushPhoneCallRoute(*navigator, registry, context, phoneCallRoute(peerId));
                         };
                         if (call.status == CallStatus::idle)
                             startCallAsking(header, *state, peerId, video, open);
                         else if (!video)
                             open();
                     });
}

void openPhoneVoiceChannel(QWidget* from, ScreenRegistry& registry, ScreenContext& context,
                           const QString& serverId, const QString& channelId, const QString& name) {
    VoiceChannelNotifier& voice = context.state.voiceChannelProvider();
    const VoiceChannelState& vc = voice.state();
    // Server and channel must both match to skip the join. The join is not awaited, so the page
    // may open before it has finished.
    if (vc.currentServerId != serverId || vc.currentChannelId != channelId)
        startDetached(voice.joinChannel(serverId, channelId), logs::vc(u"Join failed: "));
    // Over the channel's conversation page, which the shell brings once the selection reaches
    // the channel (the shell hears of it first and pushes its page after the current frame).
    QPointer<QWidget> guard(from);
    // After the shell's own page for the channel, which it pushes on the turn after the selection
    // changed: a page pushed on that same turn could land under it.
    const auto push = [guard, &registry, &context, serverId, channelId, name] {
        QTimer::singleShot(50, guard, [guard, &registry, &context, serverId, channelId, name] {
            MobileNavigator* navigator = guard ? phoneNavigatorOf(guard) : nullptr;
            if (navigator)
                pushPhoneCallRoute(*navigator, registry, context, phoneVoiceRoute(serverId, channelId, name));
        });
    };
    auto& selected = context.state.selectedChannelProvider();
    // With the channel already selected there may be no further change to wait for, so the page is
    // pushed straight away.
    if (selected.state() == channelId) return push();
    // The handler has to end its own connection, but connect returns the handle only after the
    // lambda is made; the shared slot is filled in afterwards.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection =
        QObject::connect(&selected, &StateHolder::changed, from, [connection, &selected, channelId, push] {
            if (selected.state() != channelId) return;
            // Ends the wait before pushing, so selecting this channel again later does not open
            // the voice page by itself.
            QObject::disconnect(*connection);
            push();
        });
    // A selection that never comes opens nothing later on.
    QTimer::singleShot(5000, from, [connection] { QObject::disconnect(*connection); });
}

QCoro::Task<void> startWholeScreenShare(CallNotifier& calls, bool shareDeviceAudio) {
    QPointer<CallNotifier> guard(&calls);
    // Stays in use when the list holds no source of type Screen, for example when it is empty or
    // lists windows alone.
    QString sourceId = QStringLiteral("screen");
    auto listing = ScreenSourceLister::engine().list();
    const QList<media::DesktopCapturerSourcePtr> sources = co_await listing;
    for (const auto& source : sources) {
        if (source && source->type() == media::DesktopSourceType::Screen) {
            sourceId = source->id();
            break;
        }
    }
    // Checked after the wait for the list, because meanwhile the call holder may have gone or
    // another share may have begun.
    if (!guard || guard->state().isScreenSharing) co_return;
    auto starting = guard->screenShare().startScreenShare(ScreenShareSelection{
        .sourceId = sourceId, .width = 1080, .height = 1920, .fps = 30, .shareAudio = shareDeviceAudio});
    co_await starting;
}

}  // namespace tarvex
