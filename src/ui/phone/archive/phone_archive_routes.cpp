/*
 * Registers the builders of the phone's archive pages and opens the two viewers on the phone
 * navigator. Each open function first writes its selection into the archive area, then pushes a
 * page that the registry builds from a route, and clears that selection once the page has left.
 * The viewers' builders take what to show from the route, and give null for a route without a
 * usable conversation or path.
 */
#include "ui/phone/archive/phone_archive_routes.h"

#include "app/providers/app_state.h"
#include "ui/phone/archive/mobile_archive_tab.h"
#include "ui/phone/archive/mobile_archive_viewer.h"
#include "ui/phone/calls/phone_call_routes.h"
#include "ui/phone/mobile_route.h"
#include "ui/routes/screen_registry.h"

namespace tarvex {

namespace {

// Pushes the registry's page for `route` over the phone shell that holds `from`; `onPopped` runs
// once it has left, however it was closed.
void pushArchivePage(QWidget* from, const PhoneArchiveLinks& links, const ScreenRoute& route,
                     std::function<void()> onPopped) {
    MobileNavigator* navigator = phoneNavigatorOf(from);
    if (!navigator) return;
    // Taken out of `links` as pointers so that the builder below holds no reference to `links`
    // itself, which may be gone when the page is built. The registry and the context must still
    // exist then.
    ScreenRegistry* registry = &links.registry;
    ScreenContext* context = &links.context;
    navigator->push(
        tarvexMobileRoute([registry, context, route] { return registry->build(route, *context); }),
        std::move(onPopped));
}

}  // namespace

void registerPhoneArchiveScreens(ScreenRegistry& registry) {
    registry.add(RouteKind::phoneArchive,
                 [&registry](const ScreenRoute&, ScreenContext& context) -> QWidget* {
                     // The builder refers back to the registry it is added to, because the tab
                     // needs both links to open further pages.
                     return new MobileArchiveTab(context.state, PhoneArchiveLinks{registry, context});
                 });
    registry.add(RouteKind::phoneArchiveViewer,
                 [](const ScreenRoute& route, ScreenContext& context) -> QWidget* {
                     // One route kind serves direct conversations and channels alike; a key that
                     // is neither gives no page.
                     if (!route.conversation.isDirect() && !route.conversation.isChannel()) return nullptr;
                     return new MobileArchiveViewerRoute(context.state, route.conversation);
                 });
    registry.add(RouteKind::phoneImportedArchiveViewer,
                 [](const ScreenRoute& route, ScreenContext& context) -> QWidget* {
                     if (route.target.isEmpty()) return nullptr;
                     return new MobileImportedArchiveViewerRoute(context.state, route.target);
                 });
}

void openStoredDmViewer(QWidget* from, const PhoneArchiveLinks& links, const QString& peerId) {
    ArchiveArea& area = links.context.state.archiveArea();
    // Selected before the push, so the selection already stands when the page is built.
    area.selectDm(peerId);
    pushArchivePage(from, links,
                    ScreenRoute::of(RouteKind::phoneArchiveViewer, ConversationKey::direct(peerId)),
                    [&area] { area.archiveSelectedDmProvider().set(std::nullopt); });
}

void openStoredChannelViewer(QWidget* from, const PhoneArchiveLinks& links, const QString& serverId,
                             const QString& channelId) {
    ArchiveArea& area = links.context.state.archiveArea();
    // The selection is a single string: server "s1" and channel "c9" give "s1:c9". The route
    // carries the two ids apart.
    area.selectChannel(serverId + QLatin1Char(':') + channelId);
    pushArchivePage(
        from, links,
        ScreenRoute::of(RouteKind::phoneArchiveViewer, ConversationKey::channel(serverId, channelId)),
        [&area] { area.archiveSelectedChannelProvider().set(std::nullopt); });
}

void openImportedArchiveViewer(QWidget* from, const PhoneArchiveLinks& links, const QString& path) {
    ArchiveArea& area = links.context.state.archiveArea();
    area.selectedImportedArchiveProvider().set(path);
    // The path travels as the route's target beside an empty conversation, and the imported
    // viewer's builder reads it from there.
    pushArchivePage(from, links, ScreenRoute::of(RouteKind::phoneImportedArchiveViewer, {}, path),
                    [&area] { area.selectedImportedArchiveProvider().set(std::nullopt); });
}

}  // namespace tarvex
