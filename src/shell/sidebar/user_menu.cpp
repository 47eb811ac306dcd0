/*
 * Builds the context menu for a user and keeps it in step with the app state. The opener
 * registered for the user menu route turns the route into arguments and shows a menu with a
 * builder that reads the providers each time it runs, so a rebuild gives entries for the current
 * state. Actions hold raw pointers to the app state or navigator, which must outlive the menu, and
 * a guarded pointer to the window, tested before it becomes the parent of a dialog or toast.
 * Asynchronous actions run detached through report().
 */
#include "shell/sidebar/user_menu.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <cmath>

#include "app/models/role_hierarchy.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "ui/common/people/people_dialogs.h"
#include "theme/tarvex_theme.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/tarvex_menu.h"
#include "ui/components/tarvex_toast.h"
#include "ui/routes/screen_registry.h"
#include "ui/routes/shell_navigator.h"
#include "ui/settings/manage_member_dialog.h"
#include "ui/settings/moderation_dialogs.h"
#include "ui/settings/server_settings_panel.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// Runs an operation and shows `failure` as an error toast when it fails while `context` lives.
void report(QPointer<QWidget> context, QCoro::Task<void> operation, QString failure) {
    // The lambda captures nothing and takes its values as parameters, because a coroutine moves
    // its parameters into its own frame. Captures would stay in the closure, a temporary that is
    // gone after this statement while the operation may still be suspended.
    startDetached(
        [](QPointer<QWidget> context, QCoro::Task<void> operation, QString failure) -> QCoro::Task<void> {
            try {
                co_await operation;
            } catch (const std::exception& e) {
                // The failure is logged whether or not the widget still exists. Only the toast
                // needs it, and the QPointer reads null once the widget is destroyed.
                logs::app.warning() << "" + failure + ": " + QString::fromUtf8(e.what());
                if (context) TarvexToast::show(context, failure, TarvexToastType::error);
            }
        }(std::move(context), std::move(operation), std::move(failure)));
}

// Lets a task with a bool result go to report(), which takes one without. The result is dropped,
// but an exception passes through the co_await and still reaches the handler in report().
QCoro::Task<void> discard(QCoro::Task<bool> task) {
    co_await task;
}

// The composer scope of the open text channel, if one is open.
std::optional<std::string> openChannelScope(AppState& state) {
    const auto server = state.selectedServerProvider().state();
    const auto channel = state.selectedChannelProvider().state();
    if (!server || !channel) return std::nullopt;
    const auto& channels = state.channelListProvider().state();
    const auto it = channels.find(*channel);
    // A voice channel gives no scope. A channel that is not in the list is treated like a text
    // channel and still gets one.
    if (it != channels.end() && it->second.type == ChannelType::voice) return std::nullopt;
    return ComposerInsert::channelScope(server->toStdString(), channel->toStdString());
}

// Manage, mute, kick and ban when the user's role and bits let them act on the member; nothing
// while either role is still unknown.
QList<TarvexMenuEntry> moderationEntries(AppState& state, QPointer<QWidget> ctx, const QString& serverId,
                                         const QString& peerId, const QString& name, bool self) {
    const auto viewerRole = state.myRoleProvider().watch(serverId)->state();
    const auto mask = state.myPermissionsProvider().watch(serverId)->state();
    const auto& members = state.serverMembersProvider().watch(serverId)->state();
    // The viewer's role and the member list are separate states, so either can be missing. The
    // menu then opens without this group, and a change of either holder triggers a rebuild from
    // openUserMenu().
    if (!viewerRole.value || !members.value) return {};
    std::optional<QString> targetRole;
    for (const auto& m : *members.value) {
        if (QString::fromStdString(m.peerId) == peerId) targetRole = QString::fromStdString(m.role);
    }
    // The user is not in this server's member list, so there is no role to compare and no entry to
    // offer.
    if (!targetRole) return {};
    const QString viewer = *viewerRole.value;
    // A mask without a value counts as 0, so the kick bit reads as unset until the permissions
    // arrive.
    const bool mayKick = (mask.valueOr(0) & perm::kickMembers) != 0;
    if (!canModerateMember(viewer, mayKick, *targetRole, self)) return {};
    AppState* s = &state;
    QList<TarvexMenuEntry> entries;
    // The divider is part of the group, so a viewer who may not moderate gets no stray line in the
    // menu.
    entries << TarvexMenuDivider{};
    entries << TarvexMenuItem{.icon = KitIcon::shield,
                              .label = QStringLiteral("Manage member"),
                              .action = [s, ctx, peerId, serverId] {
                                  if (ctx) showManageMemberDialog(ctx, *s, peerId, serverId);
                              }};
    entries << TarvexMenuItem{.label = QStringLiteral("Mute member"),
                              .action = [s, ctx, name, peerId, serverId] {
                                  if (ctx) showMuteMemberDialog(ctx, *s, name, peerId, serverId);
                              }};
    entries << TarvexMenuItem{.label = QStringLiteral("Kick member"),
                              .action =
                                  [s, ctx, name, peerId, serverId] {
                                      if (ctx) showKickMemberDialog(ctx, *s, name, peerId, serverId);
                                  },
                              .danger = true};
    entries << TarvexMenuItem{.label = QStringLiteral("Ban member"),
                              .action =
                                  [s, ctx, name, peerId, serverId] {
                                      if (ctx) showBanMemberDialog(ctx, *s, name, peerId, serverId);
                                  },
                              .danger = true};
    return entries;
}

}  // namespace

// The row is returned without a parent, so the caller takes ownership; the icon, slider and label
// belong to the row and go with it.
QWidget* peerVolumeRow(AppState& state, const QString& routablePeerId) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("peerVolumeRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(8);
    layout->addWidget(new KitIconView(KitIcon::microphone, &TarvexTheme::textSecondary, 14, row));
    auto* slider = new QSlider(Qt::Horizontal, row);
    slider->setObjectName(QStringLiteral("peerVolumeSlider"));
    slider->setAccessibleName(QStringLiteral("Volume"));
    // The range has to come before the value, because a slider clamps to its current range and the
    // default one ends at 99. The steps are percent, so 0 to 200 stands for a volume of 0.0 to
    // 2.0.
    slider->setRange(0, 200);
    // Read once: the row does not follow changes made elsewhere while it is open.
    const double volume = state.voiceChannelProvider().state().getPeerVolume(routablePeerId);
    // Rounded because the product can fall just short of a whole number: 0.29 * 100 is 28.999...
    // in a double, which a plain cast would turn into 28 instead of 29.
    slider->setValue(int(std::lround(volume * 100)));
    layout->addWidget(slider, 1);
    auto* percent = new QLabel(QString::number(slider->value()) + QStringLiteral("%"), row);
    // A fixed width keeps the slider from changing length as the text goes from "5%" to "200%"
    // during a drag.
    percent->setFixedWidth(34);
    percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(percent);
    const auto describe = [slider, percent](int value) {
        percent->setText(QString::number(value) + QStringLiteral("%"));
        slider->setAccessibleDescription(QString::number(value) + QStringLiteral(" percent"));
    };
    // Sets the accessible description for the starting value, since valueChanged is not connected
    // yet. Connecting only after setValue() also means that opening the row does not write the
    // volume back.
    describe(slider->value());
    VoiceChannelNotifier* vc = &state.voiceChannelProvider();
    // With `row` as the context object the connection ends when the row is destroyed. Each step of
    // a drag is stored at once: slider value 85 becomes a volume of 0.85.
    QObject::connect(slider, &QSlider::valueChanged, row, [vc, routablePeerId, describe](int value) {
        describe(value);
        vc->setPeerVolume(routablePeerId, value / 100.0);
    });
    return row;
}

QList<TarvexMenuEntry> userMenuEntries(AppState& state, ShellNavigator& navigator, QWidget* context,
                                       const UserMenuArgs& args) {
    AppState* s = &state;
    ShellNavigator* nav = &navigator;
    QPointer<QWidget> ctx(context);
    // Two ids are in use from here on. `identity` is what contacts, calls, blocking and the
    // clipboard work with, while `args.peerId` is kept as it came for the volume row and the
    // server member lookup. Mixing them up would address the wrong key whenever the two differ.
    const QString identity = state.peerDirectory().identityOf(args.peerId);
    const bool self = identity == state.identityProvider().state().ownId();
    // A nickname from the caller takes precedence over the directory's name. The result is the
    // name used in the mention text and in the moderation, block, report and friend removal
    // dialogs.
    const QString name =
        args.nickname.isEmpty() ? state.peerDirectory().displayNameFor(identity) : args.nickname;
    const std::optional<QString> local = state.localNicknameProvider().nicknameOf(identity);
    const bool muted = !state.notificationSettingsProvider().isDmEnabled(identity);
    const bool favourite = state.favouriteFriendsProvider().state().contains(identity);
    const bool verified = state.verifiedPeersProvider().state().isVerified(identity);
    const bool blocked = state.blockedUsersProvider().contains(identity);
    const bool dmTile = args.surface == UserMenuSurface::dmTile;

    QList<TarvexMenuEntry> entries;
    if (args.surface == UserMenuSurface::voice && !self) {
        const QString routable = args.peerId;
        entries << TarvexMenuCustom{.build = [s, routable] { return peerVolumeRow(*s, routable); }};
        entries << TarvexMenuDivider{};
    }
    entries << TarvexMenuItem{
        .icon = KitIcon::people, .label = QStringLiteral("Profile"), .action = [nav, identity, args] {
            ScreenRoute route = ScreenRoute::of(
                RouteKind::peerCard,
                args.serverId ? ConversationKey::server(*args.serverId) : ConversationKey{}, identity);
            route.title = args.nickname;
            route.anchor = args.at;
            nav->open(route);
        }};
    if (!self) {
        // The scope is captured when the entries are built, and without an open text channel the
        // entry is left out. For the name "sky" the inserted text is "@sky " with a space at the
        // end, so typing can go on after it.
        if (const auto scope = openChannelScope(state)) {
            entries << TarvexMenuItem{.label = QStringLiteral("Mention"), .action = [s, scope, name] {
                                          s->composerInsertProvider().request(
                                              *scope, ("@" + name + " ").toStdString());
                                      }};
        }
        entries << TarvexMenuItem{
            .icon = KitIcon::savedMessages, .label = QStringLiteral("Message"), .action = [nav, identity] {
                nav->open(ScreenRoute::of(RouteKind::conversation, ConversationKey::direct(identity)));
            }};
        // Offered only while the user is online and no other call is in progress. Both providers
        // trigger a rebuild in openUserMenu(), so the entry comes and goes while the menu is open.
        if (state.onlineIdentitiesProvider().isOnline(identity) &&
            state.callProvider().state().status == CallStatus::idle) {
            entries << TarvexMenuItem{.icon = KitIcon::microphone,
                                      .label = QStringLiteral("Start a call"),
                                      .action = [s, ctx, identity] {
                                          report(ctx, s->callProvider().startCall(identity, false),
                                                 QStringLiteral("Could not start the call"));
                                      }};
        }
    }
    // Marking as read and muting stay available for a conversation with oneself; only the
    // favourite entry is held back by the `self` check further down.
    if (dmTile) {
        entries << TarvexMenuDivider{};
        entries << TarvexMenuItem{
            .icon = KitIcon::check, .label = QStringLiteral("Mark as read"), .action = [s, ctx, identity] {
                report(ctx, discard(s->unreadProvider().markDmSeenLatest(identity)),
                       QStringLiteral("Could not mark the conversation read"));
            }};
        entries << TarvexMenuItem{
            .label = muted ? QStringLiteral("Unmute conversation") : QStringLiteral("Mute conversation"),
            .action = [s, ctx, identity, muted] {
                // `muted` is passed as the new enabled flag, which flips the setting: a muted
                // conversation has `muted` true, so notifications are switched on, and an unmuted
                // one passes false and is silenced.
                report(ctx, s->notificationSettingsProvider().setDmEnabled(identity, muted),
                       QStringLiteral("Could not change notifications"));
            }};
        if (!self) {
            entries << TarvexMenuItem{
                .label = favourite ? QStringLiteral("Remove favourite") : QStringLiteral("Add to favourites"),
                .action = [s, ctx, identity] {
                    report(ctx, s->favouriteFriendsProvider().toggle(identity),
                           QStringLiteral("Could not update favourites"));
                }};
        }
    }
    if (!self) {
        entries << TarvexMenuDivider{};
        entries << TarvexMenuItem{
            .label = local ? QStringLiteral("Edit nickname") : QStringLiteral("Set nickname"),
            .action = [s, ctx, identity, local] {
                // The dialog starts with the current local nickname, or with an empty text when
                // none is set.
                if (ctx) showLocalNicknameDialog(ctx, *s, identity, local.value_or(QString()));
            }};
        entries << TarvexMenuItem{
            .icon = KitIcon::shield,
            .label = verified ? QStringLiteral("Safety number") : QStringLiteral("Verify contact"),
            .action = [s, ctx, identity] {
                if (ctx) showVerifyContactDialog(ctx, *s, identity);
            }};
        entries << TarvexMenuDivider{};
        if (blocked) {
            entries << TarvexMenuItem{.label = QStringLiteral("Unblock"), .action = [s, ctx, identity] {
                                          if (ctx) unblockUser(ctx, *s, identity);
                                      }};
        } else {
            entries << TarvexMenuItem{.label = QStringLiteral("Block"),
                                      .action =
                                          [s, ctx, identity, name] {
                                              if (ctx) confirmAndBlockUser(ctx, *s, name, identity);
                                          },
                                      .danger = true};
        }
        entries << TarvexMenuItem{.label = QStringLiteral("Report"),
                                  .action =
                                      [ctx, identity, name] {
                                          if (ctx) showReportUserDialog(ctx, name, identity);
                                      },
                                  .danger = true};
        // Removing a friend is offered only from a direct conversation's tile, not from the voice
        // or generic surfaces.
        if (dmTile) {
            entries << TarvexMenuItem{.icon = KitIcon::trash,
                                      .label = QStringLiteral("Remove friend"),
                                      .action =
                                          [s, ctx, identity, name] {
                                              if (ctx) confirmRemoveFriend(ctx, *s, name, identity);
                                          },
                                      .danger = true};
        }
    }
    // The peer id goes in as given, because the member list is searched for that exact string.
    // Without a server id there are no roles to compare, so the group is left out.
    if (args.serverId && !args.serverId->isEmpty())
        entries << moderationEntries(state, ctx, *args.serverId, args.peerId, name, self);
    entries << TarvexMenuDivider{};
    entries << TarvexMenuItem{
        .icon = KitIcon::copy, .label = QStringLiteral("Copy user ID"), .action = [ctx, identity] {
            // The clipboard does not depend on the window, so the id is copied even when the
            // window is gone; only the toast is skipped then.
            QApplication::clipboard()->setText(identity);
            if (ctx) TarvexToast::show(ctx, QStringLiteral("User ID copied"), TarvexToastType::success);
        }};
    return entries;
}

namespace {

void openUserMenu(const ScreenRoute& route, ScreenContext& context, QWidget* over) {
    // Without a widget to place the menu over, or a user to show it for, nothing opens.
    if (!over || route.target.isEmpty()) return;
    UserMenuArgs args;
    args.peerId = route.target;
    args.serverId = route.conversation.serverId;
    args.nickname = route.title;
    // The kind of conversation in the route selects the surface: a direct one means a conversation
    // tile, a channel means the voice list with its volume row, and anything else, such as a
    // server alone, gets the generic menu.
    args.surface = route.conversation.isDirect()    ? UserMenuSurface::dmTile
                   : route.conversation.isChannel() ? UserMenuSurface::voice
                                                    : UserMenuSurface::generic;
    // The anchor is in global coordinates and the menu is placed within `over`, hence the mapping.
    // A route without an anchor opens the menu at the cursor.
    args.at = over->mapFromGlobal(route.anchor.value_or(QCursor::pos()));
    AppState* s = &context.state;
    ShellNavigator* nav = &context.navigator;
    QPointer<QWidget> window(over);
    // The moderation entries read the roles and the member list; the menu holds them while open
    // and follows their changes.
    std::vector<std::shared_ptr<StateHolder>> held;
    if (args.serverId && !args.serverId->isEmpty()) {
        // These are the same three states that moderationEntries() watches. They are taken before
        // the menu is shown, so they are already held when the builder first asks for them.
        held.push_back(s->myRoleProvider().watch(*args.serverId));
        held.push_back(s->myPermissionsProvider().watch(*args.serverId));
        held.push_back(s->serverMembersProvider().watch(*args.serverId));
    }
    TarvexMenu* menu = showTarvexMenu(
        QPointF(args.at),
        [s, nav, window, args]() -> QList<TarvexMenuEntry> {
            // The builder can run again long after this function has returned, so it checks that
            // the window still exists before using it as the context.
            if (!window) return {};
            return userMenuEntries(*s, *nav, window, args);
        },
        over);
    // With no menu there is nothing to connect, and the held states are released on return.
    if (!menu) return;
    menu->setObjectName(QStringLiteral("userMenu"));
    // The entries follow what they show while the menu is open.
    QPointer<TarvexMenu> ref(menu);
    // A menu that is already closing is left as it is, since new entries would serve no one.
    const auto rebuild = [ref] {
        if (ref && !ref->isClosing()) ref->rebuild();
    };
    // Each connection keeps its own copy of `held`, which is what keeps the states alive after
    // this function returns. The menu is the context object, so destroying it drops the
    // connections and with them the copies.
    for (const auto& holder : held)
        QObject::connect(holder.get(), &StateHolder::changed, menu, [rebuild, held] { rebuild(); });
    // The list type is spelled out because the providers are of different classes and no common
    // type would be deduced. The voice channel provider, which the volume row writes to, is not
    // among them, so moving the slider is not wired to a rebuild that would replace it in the
    // middle of a drag.
    for (StateHolder* holder : std::initializer_list<StateHolder*>{
             &s->localNicknameProvider(), &s->favouriteFriendsProvider(), &s->verifiedPeersProvider(),
             &s->blockedUsersProvider(), &s->notificationSettingsProvider(), &s->profileProvider(),
             &s->onlineIdentitiesProvider(), &s->callProvider()}) {
        QObject::connect(holder, &StateHolder::changed, menu, rebuild);
    }
}

}  // namespace

// Has to run before a user menu route is opened, as this is what ties that route kind to
// openUserMenu().
void registerUserMenu(ScreenRegistry& registry) {
    registry.addOpener(RouteKind::userMenu, &openUserMenu);
}

}  // namespace tarvex
