/*
 * Attaches the people-related holders to the app state and connects them to its other parts.
 * Wiring routes identity lookups through the device links and rebuilds the online set when the
 * links change. It also gives the event stream a way to start a device refresh.
 */
#include "app/providers/people/people_holders.h"

#include <QPointer>

#include "app/providers/app_state.h"
#include "app/detached_task.h"

namespace tarvex {

PeopleHolders& peopleHolders(AppState& app) {
    auto* holders = app.findChild<PeopleHolders*>(QString(), Qt::FindDirectChildrenOnly);
    // Created on first use with the app as parent, so Qt deletes it with the app and later calls
    // find the same object.
    if (!holders) holders = new PeopleHolders(&app);
    return *holders;
}

void wirePeopleHolders(AppState& app) {
    PeopleHolders& holders = peopleHolders(app);
    DeviceLinkNotifier* links = &holders.deviceLinks;
    // All devices of one identity are one person; a changed link can move a device's presence.
    app.peerDirectory().identityOf = [links](const QString& peerId) {
        return links->state().identityOf(peerId);
    };
    OnlineIdentitiesNotifier* online = &app.onlineIdentitiesProvider();
    QObject::connect(links, &StateHolder::changed, online, [online] { online->recompute(); });
    app.eventStreamProvider().warmDeviceMaps = [&app] { startDetached(refreshDevices(app)); };
}

void closeConversationWith(AppState& app, const QString& peerId) {
    const PeerDirectory& directory = app.peerDirectory();
    // Resolved into a copy first, so clearing the selection below cannot affect the comparison for
    // the split view.
    const QString person = directory.identityOf(peerId);
    const auto shows = [&](const std::optional<QString>& shown) {
        return shown && !shown->isEmpty() && directory.identityOf(*shown) == person;
    };
    if (shows(app.selectedPeerProvider().state())) app.selectedPeerProvider().set(std::nullopt);
    const SplitViewState& split = app.splitViewProvider().state();
    // isSplit() is tested first because the right pane is dereferenced next.
    if (split.isSplit() && shows(split.rightPane->peerId)) app.splitViewProvider().closeSplit();
}

QCoro::Task<void> refreshDevices(AppState& app) {
    PeopleHolders& holders = peopleHolders(app);
    QPointer<PeopleHolders> alive(&holders);
    auto links = holders.deviceLinks.refresh();
    co_await links;
    // The holders can be destroyed during the first refresh, and the reference to them would then
    // dangle.
    if (!alive) co_return;
    auto labels = holders.deviceLabels.refresh();
    co_await labels;
}

}  // namespace tarvex

#include "moc_people_holders.cpp"
