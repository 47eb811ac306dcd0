/*
 * Turns clicks and menu requests from the window's bars and panels into routes for the router.
 * Small helpers build the handlers that several bars share, so that the same button acts alike
 * wherever it sits. Values that can change, such as the selected server, the own id or a button's
 * position, are read when the signal arrives, not when it is connected. A few actions bypass the
 * router: closing an open tab or panel, the settings dialog in split view and the answers to
 * friend requests.
 */
#include "shell/chrome_routes.h"

#include "shell/strip/bottom_bar.h"
#include "shell/sidebar/channel_sidebar.h"
#include "app/providers/app_state.h"
#include "shell/dashboards/download_manager_popup.h"
#include "shell/people/friends_bar.h"
#include "shell/people/member_panel.h"
#include "shell/servers/server_settings_dialog.h"
#include "shell/strip/server_strip.h"
#include "ui/common/frame/shell_glyph.h"
#include "shell/dashboards/help_panel_slider.h"
#include "shell/shell_router.h"
#include "shell/tarvex_shell.h"
#include "shell/sidebar/user_bar.h"
#include "app/detached_task.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {

namespace {

// Builds a route that also carries a screen position, for popups and menus that open at a point.
// The conversation and the target stay empty unless they are given.
ScreenRoute at(RouteKind kind, QPoint globalPos, ConversationKey conversation = {}, QString target = {}) {
    ScreenRoute route = ScreenRoute::of(kind, std::move(conversation), std::move(target));
    route.anchor = globalPos;
    return route;
}

}  // namespace

// Meant to run once per shell, since each call adds another set of connections and a toggle
// handled twice would undo itself. The handlers keep plain pointers to the state, the router and
// some widgets, so these must stay alive as long as the signals can fire. Most connections use the
// router as context and end with it.
void connectChromeRoutes(TarvexShell* shell, AppState& state, ShellRouter& router) {
    AppState* s = &state;
    ShellRouter* r = &router;
    // A tab button closes its tab when it is the one open, else opens it in place of the selected
    // server (`ShellBinding::openTab`, through the router).
    const auto tab = [s, r](SettableValue<bool>& open, RouteKind kind) {
        // The handler outlives this helper and keeps a reference to the provider itself, so each
        // click sees the current value. It must therefore be given the state's own provider, not a
        // temporary.
        return [s, r, &open, kind] {
            if (open.state()) {
                s->setShellTab(std::nullopt);
            } else {
                r->open(ScreenRoute::of(kind));
            }
        };
    };
    const auto route = [r](RouteKind kind, QString target = {}) {
        // The kind and the target are fixed at connection time, so this helper suits constant
        // targets; routes that depend on the selection build theirs inside the handler.
        return [r, kind, target] { r->open(ScreenRoute::of(kind, {}, target)); };
    };
    // Gives an empty key when no server is selected. Callers that cannot work without a server
    // have to check `serverId` themselves.
    const auto selectedServer = [s]() -> ConversationKey {
        const auto id = s->selectedServerProvider().state();
        return id ? ConversationKey::server(*id) : ConversationKey{};
    };
    const auto ownPeer = [s] { return s->identityProvider().state().ownId(); };

    // Help opens the guides panel at the right edge (through its route) or closes it.
    const auto help = [s, r] {
        if (s->helpPanelOpenProvider().state())
            s->helpPanelOpenProvider().set(false);
        else
            r->open(ScreenRoute::of(RouteKind::helpPanel));
    };
    // The slider's own close request just clears the flag. Using the `help` toggle here could open
    // the panel again if it were already closed.
    QObject::connect(shell->helpSlider(), &HelpPanelSlider::closeRequested, r,
                     [s] { s->helpPanelOpenProvider().set(false); });

    ServerStrip* strip = shell->serverStrip();
    QObject::connect(strip, &ServerStrip::browseClicked, r,
                     tab(state.guestTabOpenProvider(), RouteKind::guestBrowser));
    QObject::connect(strip, &ServerStrip::shareClicked, r,
                     tab(state.shareTabOpenProvider(), RouteKind::shareDashboard));
    QObject::connect(strip, &ServerStrip::archiveClicked, r,
                     tab(state.archiveTabOpenProvider(), RouteKind::archiveDashboard));
    QObject::connect(strip, &ServerStrip::conferencesClicked, r,
                     tab(state.conferenceTabOpenProvider(), RouteKind::conferenceDashboard));
    QObject::connect(strip, &ServerStrip::helpClicked, r, help);
    // The folder is not a conversation, so its id travels as the target and the conversation stays
    // empty.
    QObject::connect(strip, &ServerStrip::folderClicked, r, [r](const QString& folderId, QPoint anchor) {
        r->open(at(RouteKind::folderPopup, anchor, {}, folderId));
    });
    QObject::connect(strip, &ServerStrip::homeMenuRequested, r,
                     [r](QPoint pos) { r->open(at(RouteKind::homeMenu, pos)); });
    QObject::connect(strip, &ServerStrip::serverMenuRequested, r, [r](const QString& serverId, QPoint pos) {
        r->open(at(RouteKind::serverMenu, pos, ConversationKey::server(serverId)));
    });
    QObject::connect(strip, &ServerStrip::folderMenuRequested, r, [r](const QString& folderId, QPoint pos) {
        r->open(at(RouteKind::folderMenu, pos, {}, folderId));
    });

    BottomBar* bottom = shell->bottomBar();
    QObject::connect(bottom, &BottomBar::browseClicked, r,
                     tab(state.guestTabOpenProvider(), RouteKind::guestBrowser));
    QObject::connect(bottom, &BottomBar::shareClicked, r,
                     tab(state.shareTabOpenProvider(), RouteKind::shareDashboard));
    QObject::connect(bottom, &BottomBar::archiveClicked, r,
                     tab(state.archiveTabOpenProvider(), RouteKind::archiveDashboard));
    // The downloads popup opens above the button; the button shows a dot while transfers run.
    const auto downloadsAt = [r](QWidget* button) {
        // The button is mapped to the screen at the click, because the window may have moved since
        // the connection was made. The anchor is the button's top-left corner.
        return [r, button] { r->open(at(RouteKind::downloads, button->mapToGlobal(QPoint(0, 0)))); };
    };
    QObject::connect(bottom, &BottomBar::downloadsClicked, r, downloadsAt(bottom->downloadsButton()));
    attachDownloadActivityDot(bottom->downloadsButton(), state);
    // Opens the settings with a fixed target, while the user bar's button further down passes an
    // empty one.
    QObject::connect(bottom, &BottomBar::settingsClicked, r,
                     route(RouteKind::settings, QStringLiteral("appearance")));
    QObject::connect(bottom, &BottomBar::recoveryPhraseClicked, r, route(RouteKind::recoveryPhrase));
    // The own card opens upward from the bar's top-left corner.
    QObject::connect(bottom, &BottomBar::identityClicked, r, [r, bottom, ownPeer] {
        // The offset is 8 to the right of the bar's corner and 8 above it: with the corner at
        // (100, 900) on the screen, the anchor is (108, 892).
        r->open(at(RouteKind::peerCard, bottom->mapToGlobal(QPoint(8, -8)), {}, ownPeer()));
    });
    QObject::connect(bottom, &BottomBar::homeMenuRequested, r,
                     [r](QPoint pos) { r->open(at(RouteKind::homeMenu, pos)); });
    QObject::connect(bottom, &BottomBar::serverMenuRequested, r, [r](const QString& serverId, QPoint pos) {
        r->open(at(RouteKind::serverMenu, pos, ConversationKey::server(serverId)));
    });
    QObject::connect(bottom, &BottomBar::folderClicked, r, [r](const QString& folderId, QPoint anchor) {
        r->open(at(RouteKind::folderPopup, anchor, {}, folderId));
    });
    QObject::connect(bottom, &BottomBar::folderMenuRequested, r, [r](const QString& folderId, QPoint pos) {
        r->open(at(RouteKind::folderMenu, pos, {}, folderId));
    });

    FriendsBar* friends = shell->friendsBar();
    QObject::connect(friends, &FriendsBar::conferencesClicked, r,
                     tab(state.conferenceTabOpenProvider(), RouteKind::conferenceDashboard));
    QObject::connect(friends, &FriendsBar::helpClicked, r, help);
    QObject::connect(friends, &FriendsBar::addFriendClicked, r,
                     route(RouteKind::friendsManager, QStringLiteral("incoming-or-add")));
    QObject::connect(friends, &FriendsBar::friendMenuRequested, r, [r](const QString& peerId, QPoint pos) {
        // The peer id is given twice, once as the direct conversation the menu belongs to and once
        // as the user it is about.
        r->open(at(RouteKind::userMenu, pos, ConversationKey::direct(peerId), peerId));
    });

    ChannelSidebar* sidebar = shell->channelSidebar();
    QObject::connect(sidebar, &ChannelSidebar::createChannelRequested, r, [r, selectedServer] {
        r->open(ScreenRoute::of(RouteKind::createChannel, selectedServer()));
    });
    QObject::connect(sidebar, &ChannelSidebar::serverSettingsRequested, r, [shell, s, r, selectedServer] {
        // While split the settings open over the window, so that both panes stay.
        const ConversationKey server = selectedServer();
        // All three conditions must hold. In split view with no server selected, or with one that
        // is not in the server list, control falls through to the toggle below.
        if (s->splitViewProvider().state().isSplit() && server.serverId &&
            s->serverListProvider().state().find(*server.serverId)) {
            showServerSettingsDialog(shell, r->registry(), r->context(), *server.serverId);
            return;
        }
        // Outside the split view the same button closes the settings when they are open.
        if (s->serverSettingsOpenProvider().state()) {
            s->serverSettingsOpenProvider().set(false);
        } else {
            r->open(ScreenRoute::of(RouteKind::serverSettings, selectedServer()));
        }
    });
    QObject::connect(sidebar, &ChannelSidebar::inviteRequested, r,
                     [r, selectedServer] { r->open(ScreenRoute::of(RouteKind::invite, selectedServer())); });
    QObject::connect(sidebar, &ChannelSidebar::storageRequested, r, [r, selectedServer] {
        const ConversationKey server = selectedServer();
        // Without a selected server nothing opens, as the dashboard's route would have no server
        // to name.
        if (server.serverId) r->open(ScreenRoute::of(RouteKind::storageDashboard, server));
    });
    QObject::connect(sidebar, &ChannelSidebar::addFriendRequested, r,
                     route(RouteKind::friendsManager, QStringLiteral("add")));
    // The PENDING section's answers; a failure says so while the sidebar is still there.
    QObject::connect(sidebar, &ChannelSidebar::friendRequestAnswered, sidebar,
                     [s, sidebar](const QString& peerId, bool accept) {
                         // The coroutine's lambda captures nothing on purpose: the closure is a
                         // temporary that dies at the end of this statement, while the task may
                         // still be suspended. Parameters are copied into the coroutine's frame,
                         // so the peer id, the flag and the weak sidebar pointer remain valid
                         // after the wait.
                         startDetached([](AppState* s, QPointer<ChannelSidebar> sidebar, QString peerId,
                                          bool accept) -> QCoro::Task<void> {
                             try {
                                 auto answering = accept ? s->friendsProvider().acceptRequest(peerId)
                                                         : s->friendsProvider().rejectRequest(peerId);
                                 // Waiting inside the `try` brings a failure of the request to the
                                 // handler below; a success shows no toast here.
                                 co_await answering;
                             } catch (const std::exception&) {
                                 // Checked after the wait, since the sidebar may have been
                                 // destroyed in the meantime; the failure then passes without a
                                 // toast.
                                 if (sidebar)
                                     TarvexToast::show(sidebar,
                                                       accept ? QStringLiteral("Could not accept request")
                                                              : QStringLiteral("Could not decline request"),
                                                       TarvexToastType::error);
                             }
                         }(s, QPointer<ChannelSidebar>(sidebar), peerId, accept));
                     });
    QObject::connect(sidebar, &ChannelSidebar::channelMenuRequested, r,
                     [r, selectedServer](const QString& channelId, QPoint pos) {
                         r->open(at(RouteKind::channelMenu, pos, selectedServer(), channelId));
                     });
    QObject::connect(sidebar, &ChannelSidebar::categoryMenuRequested, r,
                     [r, selectedServer](const QString& name, int index, QPoint pos) {
                         // The category's place in the effective layout rides in the title.
                         ScreenRoute route = at(RouteKind::categoryMenu, pos, selectedServer(), name);
                         // The name alone travels as the target, so the position is sent as text
                         // beside it: index 2 becomes "2".
                         route.title = QString::number(index);
                         r->open(route);
                     });
    // A voice row opens the menu on the voice surface (with the member's volume) of the channel
    // the user is in, else of the selected server.
    QObject::connect(
        sidebar, &ChannelSidebar::participantMenuRequested, r, [r, s](const QString& peerId, QPoint pos) {
            const VoiceChannelState& vc = s->voiceChannelProvider().state();
            // The joined server wins over the selected one. In channel c1 of server A with B
            // selected, the key is A with c1; in no channel, it is B with an empty channel id.
            // With neither server the key stays empty and the menu still opens for the peer.
            const auto server = vc.currentServerId ? vc.currentServerId : s->selectedServerProvider().state();
            ConversationKey where;
            if (server) where = ConversationKey::channel(*server, vc.currentChannelId.value_or(QString()));
            r->open(at(RouteKind::userMenu, pos, where, peerId));
        });
    QObject::connect(sidebar, &ChannelSidebar::peerMenuRequested, r, [r](const QString& peerId, QPoint pos) {
        r->open(at(RouteKind::userMenu, pos, ConversationKey::direct(peerId), peerId));
    });
    QObject::connect(sidebar, &ChannelSidebar::sidebarMenuRequested, r, [r, selectedServer](QPoint pos) {
        r->open(at(RouteKind::sidebarMenu, pos, selectedServer()));
    });

    UserBar* user = sidebar->userBar();
    // This card gets no anchor, unlike the one opened from the bottom bar, which is placed at that
    // bar's corner.
    QObject::connect(user, &UserBar::profileClicked, r,
                     [r, ownPeer] { r->open(ScreenRoute::of(RouteKind::peerCard, {}, ownPeer())); });
    // Shares the handler builder with the bottom bar, but is given this bar's own button, so the
    // popup is anchored where the click happened.
    QObject::connect(user, &UserBar::downloadsClicked, r, downloadsAt(user->downloadsButton()));
    attachDownloadActivityDot(user->downloadsButton(), state);
    QObject::connect(user, &UserBar::settingsClicked, r, route(RouteKind::settings));
    QObject::connect(user, &UserBar::recoveryPhraseClicked, r, route(RouteKind::recoveryPhrase));

    MemberPanel* members = shell->memberPanel();
    QObject::connect(
        members, &MemberPanel::memberPressed, r, [r](const QString& peerId, const QString& serverId) {
            // The server id comes with the signal instead of from the current selection, so the
            // card belongs to the server the panel named.
            r->open(ScreenRoute::of(RouteKind::peerCard, ConversationKey::server(serverId), peerId));
        });
    QObject::connect(members, &MemberPanel::memberMenuRequested, r,
                     [r](const QString& peerId, const QString& serverId, QPoint pos) {
                         r->open(at(RouteKind::userMenu, pos, ConversationKey::server(serverId), peerId));
                     });
}

}  // namespace tarvex
