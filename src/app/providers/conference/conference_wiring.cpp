/*
 * Gives the conference holder's function members lambdas that ask the other holders at the moment
 * of the call, so the answers follow later changes of identity, friends and calls. They capture
 * `app` by reference, so it must outlive every call made through them.
 */
#include "conference_wiring.h"

#include "app/providers/app_state.h"

namespace tarvex {

void wireConference(AppState& app) {
    ConferenceNotifier& conf = app.conferenceProvider();
    conf.ownPeerId = [&app] { return app.identityProvider().state().ownId(); };
    conf.ownDisplayName = [&app] {
        const QString own = app.identityProvider().state().ownId();
        // Before an identity exists the name stays empty, rather than being looked up for an empty
        // id.
        if (own.isEmpty()) return QString();
        return QString::fromStdString(displayNameFor(app.profileProvider().state(), own.toStdString()));
    };
    conf.identityOf = [&app](const QString& peerId) { return app.peerDirectory().identityOf(peerId); };
    conf.isAcceptedFriend = [&app](const QString& identity) {
        // Friends are compared by identity, so a friend listed under device d1 of identity i1
        // matches i1; one whose status isn't "accepted" is passed over.
        for (const FriendInfo& f : app.friendsProvider().state().friends)
            if (f.status == QLatin1String("accepted") && app.peerDirectory().identityOf(f.peerId) == identity)
                return true;
        return false;
    };
    conf.callBusy = [&app] { return app.callProvider().state().status != CallStatus::idle; };
    conf.showTab = [&app] {
        if (app.splitViewProvider().state().rightPane) app.splitViewProvider().closeSplit();
        app.setShellTab(ShellTab::conference);
        app.selectedServerProvider().set(std::nullopt);
        app.selectedChannelProvider().set(std::nullopt);
        app.selectedPeerProvider().set(std::nullopt);
        app.channelListProvider().clear();
        app.serverSettingsOpenProvider().set(false);
    };
}

}  // namespace tarvex
