/*
 * Builds and opens the context menus of the channel sidebar: for a channel, for a category and for
 * the sidebar itself. An opener registered for the route kind checks the route, gathers the
 * arguments and shows a menu whose entries are built by a callback, so that they can be built
 * again while the menu is open. The actions outlive the call that made them, so they copy ids and
 * records, hold the window through a guarded pointer and reach the application state and the
 * navigator through plain pointers that must stay valid. Access changes show in the channel list
 * first and are put back on failure, while category edits go through the layout holder by
 * position.
 */
#include "shell/sidebar/channel_menus.h"

#include <QCursor>
#include <QLabel>
#include <QPointer>

#include "bridge/api/crdt.h"
#include "shell/sidebar/channel_sidebar.h"
#include "ui/common/startup/connect_screens.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "ui/common/frame/dialog_parts.h"
#include "ui/common/servers/server_menus.h"
#include "ui/common/startup/shell_dialogs.h"
#include "shell/tarvex_shell.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_menu.h"
#include "ui/components/tarvex_toast.h"
#include "ui/settings/channel_access_dialogs.h"
#include "ui/routes/screen_registry.h"
#include "ui/routes/shell_navigator.h"
#include "tarvex/log_area.h"

namespace tarvex {

// Gives the position just past the category's last channel, which is also where a channel is
// inserted to become its last. With a header at 0, channels at 1 and 2 and another header at 3,
// index 0 gives 3, and index 3 gives the list's size, 4. It does not check that `index` is a
// header; callers do that with `categoryAt`.
int categoryEnd(const QList<LayoutItem>& items, int index) {
    for (int i = index + 1; i < items.size(); ++i) {
        if (!std::holds_alternative<ChannelItem>(items[i])) return i;
    }
    return static_cast<int>(items.size());
}

namespace {

// Any tier other than the two named here reads as "Everyone", so an unknown value is shown as the
// widest access.
QString tierLabel(const QString& tier) {
    if (tier == QStringLiteral("moderator")) return QStringLiteral("Moderator and above");
    if (tier == QStringLiteral("admin")) return QStringLiteral("Admin and above");
    return QStringLiteral("Everyone");
}

// A kit confirmation; resolves true only for the confirming button.
QCoro::Task<bool> confirm(QWidget* context, QString title, QString text, QString action, bool danger) {
    TarvexDialogRoute* route = showTarvexDialog(
        [title, text, action, danger](TarvexDialogRoute* dialogRoute) {
            // The buttons' callbacks hold the route weakly, so a click that comes after the route
            // is destroyed does nothing.
            QPointer<TarvexDialogRoute> guard(dialogRoute);
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant(false));
            });
            auto* ok = new TarvexButton(
                action, danger ? TarvexButtonVariant::danger : TarvexButtonVariant::filled, [guard] {
                    if (guard) guard->close(QVariant(true));
                });
            ok->setObjectName(QStringLiteral("confirm"));
            return new TarvexDialog(
                title, dialogLine(text, 14, TarvexTheme::applicationTheme().textSecondary), {cancel, ok});
        },
        context);
    auto waiting = awaitDialog(route);
    const std::optional<QVariant> result = co_await waiting;
    // A dialog that ends without a value counts as a refusal, just as Cancel's false does.
    co_return result && result->toBool();
}

// Runs a core call; a failure is logged and shown as `failure` while the context lives, and
// `success` (when given) is shown after it.
template <typename T>
QCoro::Task<void> runReported(QPointer<QWidget> context, QCoro::Task<T> work, QString success,
                              QString failure) {
    // The exception ends here: the awaiting caller resumes normally and can't tell failure from
    // success, so a step that depends on the result must not simply follow this call.
    try {
        co_await work;
    } catch (const std::exception& e) {
        logs::app.warning() << "" + failure + ": " + QString::fromUtf8(e.what());
        if (context) TarvexToast::show(context, failure, TarvexToastType::error);
        co_return;
    }
    // The context is checked again after the wait because the window may have closed meanwhile. An
    // empty `success` means that the visible change is message enough.
    if (context && !success.isEmpty()) TarvexToast::show(context, success, TarvexToastType::success);
}

// Sets one tier for seeing or posting in four steps: ask if labels would be lost, remember the
// record, change the list, then call the core. The ids and the channel are taken by value because
// the coroutine goes on after its caller has returned; `state` is a reference and must outlive it.
QCoro::Task<void> setAccessTier(QPointer<QWidget> context, AppState& state, QString serverId,
                                ChannelInfo channel, bool visibility, QString tier) {
    const QStringList& labels = visibility ? channel.visibilityLabels : channel.postingLabels;
    // Choosing a tier drops the labels, so the user is asked first when there are some. Without a
    // window to ask in, the change is given up rather than made unasked.
    if (!labels.isEmpty()) {
        if (!context) co_return;
        auto asking = confirm(context, QStringLiteral("Remove label requirement?"),
                              "#" + channel.name + " will use tier-based access (" + tierLabel(tier) +
                                  ") instead of its access labels.",
                              QStringLiteral("Remove"), false);
        if (!co_await asking) co_return;
    }
    ChannelListNotifier& list = state.channelListProvider();
    std::optional<ChannelInfo> before;
    // The snapshot is taken after the question and before the list changes, so it holds what the
    // list had just then and not the older copy the menu carried. It stays empty when the list
    // does not hold the channel, and then nothing is put back.
    if (const auto it = list.state().find(channel.channelId); it != list.state().end()) before = it->second;
    // The tier and the labels of the same side change together; the other side keeps its values.
    // Setting posting to "moderator", for example, clears the posting labels and leaves visibility
    // as it was.
    list.updateChannel(channel.channelId, [visibility, tier](const ChannelInfo& c) {
        ChannelInfo next = c;
        (visibility ? next.visibility : next.posting) = tier;
        (visibility ? next.visibilityLabels : next.postingLabels).clear();
        return next;
    });
    try {
        const std::string server = serverId.toStdString();
        const std::string id = channel.channelId.toStdString();
        if (visibility) {
            auto setting = api::setChannelVisibility(server, id, tier.toStdString());
            co_await setting;
        } else {
            auto setting = api::setChannelPosting(server, id, tier.toStdString());
            co_await setting;
        }
    } catch (const std::exception& e) {
        logs::app.warning() << "Channel access change failed: " + QString::fromUtf8(e.what());
        // Puts the whole remembered record back, labels included, whether or not the window still
        // exists. Only the toast depends on the window.
        if (before)
            state.channelListProvider().updateChannel(channel.channelId,
                                                      [before](const ChannelInfo&) { return *before; });
        if (context)
            TarvexToast::show(context, QStringLiteral("Could not update channel"), TarvexToastType::error);
    }
}

// Chooses the labels that gate seeing or posting: the list changes at once (with labels the tier
// becomes "admin"), and is put back when the core refuses.
void editAccessLabels(QPointer<QWidget> context, AppState& state, const QString& serverId,
                      const ChannelInfo& channel, bool visibility) {
    if (!context) return;
    AppState* s = &state;
    // Copied, since the picker calls back after this function has returned.
    const QStringList current = visibility ? channel.visibilityLabels : channel.postingLabels;
    showAccessLabelPicker(
        context, state, current, serverId,
        visibility ? QStringLiteral("Custom visibility") : QStringLiteral("Custom posting"),
        [s, context, serverId, channelId = channel.channelId, visibility](std::optional<QStringList> chosen) {
            // No value means the picker was left without a choice. An empty list is a choice of
            // its own and goes on, to remove the labels.
            if (!chosen) return;
            ChannelListNotifier& list = s->channelListProvider();
            std::optional<ChannelInfo> before;
            if (const auto it = list.state().find(channelId); it != list.state().end()) before = it->second;
            const QStringList labels = *chosen;
            list.updateChannel(channelId, [visibility, labels](const ChannelInfo& c) {
                ChannelInfo next = c;
                (visibility ? next.visibilityLabels : next.postingLabels) = labels;
                // Clearing the labels leaves the tier alone. A channel open to "everyone" that is
                // given two labels becomes "admin" with two labels; when the labels are later
                // cleared it stays "admin" until a tier is picked.
                if (!labels.isEmpty())
                    (visibility ? next.visibility : next.posting) = QStringLiteral("admin");
                return next;
            });
            // The lambda captures nothing and takes all it needs as parameters. Parameters are
            // copied into the coroutine's frame, while captures would stay in the temporary
            // closure, which is destroyed at the end of this statement, before a suspended
            // coroutine resumes.
            startDetached(
                [](AppState* s, QPointer<QWidget> context, QString serverId, QString channelId,
                   bool visibility, QStringList labels,
                   std::optional<ChannelInfo> before) -> QCoro::Task<void> {
                    try {
                        auto saving = saveChannelAccessLabels(serverId, channelId, visibility, labels);
                        co_await saving;
                    } catch (const std::exception& e) {
                        logs::app.warning() << "Channel access change failed: " + QString::fromUtf8(e.what());
                        if (before)
                            s->channelListProvider().updateChannel(
                                channelId, [before](const ChannelInfo&) { return *before; });
                        if (context)
                            TarvexToast::show(context, QStringLiteral("Could not update channel"),
                                              TarvexToastType::error);
                    }
                }(s, context, serverId, channelId, visibility, labels, before),
                logs::app(u"Channel access change failed: "));
        });
}

// Builds the choice for one side of a channel's access: three tiers and, after a divider, the
// labels. `visibility` picks the side throughout, for the tick as well as for the actions.
QList<TarvexMenuEntry> accessSubmenu(AppState& state, QWidget* context, const QString& serverId,
                                     const ChannelInfo& channel, bool visibility) {
    AppState* s = &state;
    QPointer<QWidget> ctx(context);
    const int chosen = visibility ? chosenAccessOption(channel.visibility, channel.visibilityLabels)
                                  : chosenAccessOption(channel.posting, channel.postingLabels);
    // Options 0 to 2 are the tiers in the order of the loop below, and 3 stands for access by
    // labels.
    const bool gated = chosen == 3;
    QList<TarvexMenuEntry> entries;
    int option = 0;
    // The order of this list must match the option numbers, since the tick compares `chosen` with
    // a running count. With `chosen` 1, "everyone" is compared with 0 and stays unticked, and
    // "moderator" is compared with 1 and is ticked. With 3 no tier is ticked, only the label
    // entry.
    for (const QString& t :
         {QStringLiteral("everyone"), QStringLiteral("moderator"), QStringLiteral("admin")}) {
        entries << TarvexMenuItem{.label = tierLabel(t),
                                  .action =
                                      [s, ctx, serverId, channel, visibility, t] {
                                          startDetached(
                                              setAccessTier(ctx, *s, serverId, channel, visibility, t),
                                              logs::app(u"Channel access change failed: "));
                                      },
                                  .checked = chosen == option++};
    }
    entries << TarvexMenuDivider{};
    entries << TarvexMenuItem{
        .label = gated ? QStringLiteral("Edit access labels") : QStringLiteral("Require access labels"),
        .action = [s, ctx, serverId, channel,
                   visibility] { editAccessLabels(ctx, *s, serverId, channel, visibility); },
        .checked = gated};
    return entries;
}

// Asks for a name and hands it to the core. Unlike the access changes, this does not write the new
// name into the channel list itself, so there is nothing to put back on failure.
void renameChannel(QWidget* context, const QString& serverId, const ChannelInfo& channel) {
    QPointer<QWidget> ctx(context);
    promptForName(context, QStringLiteral("Rename channel"), QStringLiteral("Channel name"), channel.name,
                  QStringLiteral("Rename"), [ctx, serverId, channel](QString name) {
                      // An unchanged name makes no request and shows no toast. The comparison is
                      // with the name the channel had when the menu entry was built.
                      if (name == channel.name) return;
                      startDetached(runReported(
                          ctx,
                          api::renameChannel(serverId.toStdString(), channel.channelId.toStdString(),
                                             name.toStdString()),
                          QStringLiteral("Channel renamed"), QStringLiteral("Could not rename channel")));
                  });
}

// Deletes a channel after a confirmation. The channel list and the layout are not touched here,
// and a failed request is logged and shown by `runReported`, so it does not reach the caller.
QCoro::Task<void> confirmDeleteChannel(QPointer<QWidget> context, QString serverId, ChannelInfo channel) {
    if (!context) co_return;
    auto asking =
        confirm(context, "Delete #" + channel.name + "?",
                QStringLiteral("This cannot be undone. Its messages stay on the devices that already "
                               "have them, but the channel disappears for everyone."),
                QStringLiteral("Delete"), true);
    if (!co_await asking) co_return;
    auto removing =
        runReported(context, api::removeChannel(serverId.toStdString(), channel.channelId.toStdString()),
                    QStringLiteral("Channel deleted"), QStringLiteral("Could not delete channel"));
    co_await removing;
}

// Marks the channel seen up to the last message of the chat list held in memory for it.
void markChannelRead(AppState& state, const QString& serverId, const QString& channelId) {
    const auto list =
        state.channelChatProvider().state().shared(ChannelChatNotifier::key(serverId, channelId));
    // With no list for the channel, or an empty one, there is no message id to mark, so the entry
    // does nothing.
    if (!list || list->empty()) return;
    startDetached(state.unreadProvider().markChannelSeen(serverId, channelId, list->back().messageId),
                  logs::app(u"Marking a channel read failed: "));
}

// Hands the layout holder an edit, a function from the current items to the new ones, along with
// the current channels. An edit may run long after its menu was built, so one that uses a
// remembered position has to check it again.
void mutateLayout(AppState& state, const QString& serverId, const ChannelLayoutNotifier::Edit& edit) {
    state.channelLayoutProvider().mutate(serverId, state.channelListProvider().state(), edit);
}

// Guards the positions that menus remember. It refuses -1, which stands for an unreadable index, a
// position past the end, and one that now holds something other than a category header.
bool categoryAt(const QList<LayoutItem>& items, int index) {
    return index >= 0 && index < items.size() && std::holds_alternative<CategoryItem>(items[index]);
}

void createCategory(QWidget* context, AppState& state, const QString& serverId) {
    AppState* s = &state;
    promptForName(context, QStringLiteral("Create category"), QStringLiteral("Category name"), QString(),
                  QStringLiteral("Create"), [s, serverId](QString name) {
                      mutateLayout(*s, serverId, [name](QList<LayoutItem> items) {
                          // Membership goes by position, so a header added at the end starts
                          // without channels.
                          items << CategoryItem{name};
                          return items;
                      });
                  });
}

}  // namespace

// Builds the channel menu from the state as it is now, and is called again on each rebuild.
// Reading and muting are offered for text channels only; the managing entries follow when
// `channelManageActions` grants them, and posting and temporary access each depend on a flag of
// their own.
QList<TarvexMenuEntry> channelMenuEntries(AppState& state, QWidget* context, const ChannelMenuArgs& args) {
    AppState* s = &state;
    QPointer<QWidget> ctx(context);
    // The list's current record, or the one the tile passed when the list no longer holds it.
    ChannelInfo channel = args.channel;
    if (const auto it = state.channelListProvider().state().find(channel.channelId);
        it != state.channelListProvider().state().end()) {
        channel = it->second;
    }
    const QString serverId = args.serverId;
    const bool text = channel.type == ChannelType::text;
    // Only an override of `nothing` counts as muted; any other level offers "Mute channel".
    const bool muted = state.notificationSettingsProvider().channelOverride(serverId, channel.channelId) ==
                       ChannelNotificationLevel::nothing;
    QList<TarvexMenuEntry> entries;
    if (text) {
        entries << TarvexMenuItem{
            .icon = KitIcon::check,
            .label = QStringLiteral("Mark as read"),
            .action = [s, serverId, id = channel.channelId] { markChannelRead(*s, serverId, id); }};
        entries << TarvexMenuItem{
            .label = muted ? QStringLiteral("Unmute channel") : QStringLiteral("Mute channel"),
            .action = [s, ctx, serverId, id = channel.channelId, muted] {
                // Unmuting sets the override to `inherit`, so the channel follows the wider
                // setting again. The empty success text means that a successful change shows no
                // toast.
                startDetached(runReported(
                    ctx,
                    s->notificationSettingsProvider().setChannelOverride(
                        serverId, id,
                        muted ? ChannelNotificationLevel::inherit : ChannelNotificationLevel::nothing),
                    QString(), QStringLiteral("Could not change notifications")));
            }};
        // The divider is added only after the text entries and only for someone who can manage
        // channels, so other channel types don't start with a line.
        if (args.canManageChannels) entries << TarvexMenuDivider{};
    }
    const ChannelManageActions manage = channelManageActions(channel, args.canManageChannels);
    if (!manage.manage) return entries;
    // The managing actions keep a copy of the record as it was when the entries were built. A
    // rebuild replaces the actions along with their copies.
    entries << TarvexMenuItem{.label = QStringLiteral("Rename channel"), .action = [ctx, serverId, channel] {
                                  if (ctx) renameChannel(ctx, serverId, channel);
                              }};
    entries << TarvexMenuItem{.label = QStringLiteral("Visibility"),
                              .valueHint = accessTrailing(channel.visibility, channel.visibilityLabels),
                              .submenu = accessSubmenu(state, context, serverId, channel, true)};
    if (manage.posting) {
        entries << TarvexMenuItem{.label = QStringLiteral("Who can post"),
                                  .valueHint = accessTrailing(channel.posting, channel.postingLabels),
                                  .submenu = accessSubmenu(state, context, serverId, channel, false)};
    }
    if (manage.temporaryAccess) {
        entries << TarvexMenuItem{
            .label = QStringLiteral("Temporary access"), .action = [s, ctx, serverId, channel] {
                if (ctx) showChannelGrantsDialog(ctx, *s, channel.channelId, channel.name, serverId);
            }};
    }
    entries << TarvexMenuDivider{};
    entries << TarvexMenuItem{.icon = KitIcon::trash,
                              .label = QStringLiteral("Delete channel"),
                              .action =
                                  [ctx, serverId, channel] {
                                      startDetached(confirmDeleteChannel(ctx, serverId, channel),
                                                    logs::app(u"Channel deletion failed: "));
                                  },
                              .danger = true};
    return entries;
}

// Builds the menu of the sidebar's empty space. Marking as read, inviting and the server settings
// are offered to everyone, and the two creating entries only with the right to manage channels.
QList<TarvexMenuEntry> sidebarMenuEntries(AppState& state, ShellNavigator& navigator, QWidget* context,
                                          const QString& serverId, bool canManageChannels) {
    AppState* s = &state;
    ShellNavigator* nav = &navigator;
    QPointer<QWidget> ctx(context);
    QList<TarvexMenuEntry> entries;
    entries << TarvexMenuItem{.icon = KitIcon::check,
                              .label = QStringLiteral("Mark server as read"),
                              .action = [s, serverId] { markServerRead(*s, serverId); }};
    if (canManageChannels) {
        entries << TarvexMenuDivider{};
        entries << TarvexMenuItem{.label = QStringLiteral("Create channel"),
                                  .action = [s, nav, ctx, serverId] {
                                      // No callback is passed for the created channel, so it isn't
                                      // placed in the layout from here. The category menu passes
                                      // one that puts it under its header.
                                      if (ctx) showCreateChannelDialog(ctx, *s, *nav, serverId, {});
                                  }};
        entries << TarvexMenuItem{.label = QStringLiteral("Create category"), .action = [s, ctx, serverId] {
                                      if (ctx) createCategory(ctx, *s, serverId);
                                  }};
    }
    entries << TarvexMenuDivider{};
    // Inviting and the settings open as routes through the navigator, so they need no window of
    // their own and no guard for one.
    entries << TarvexMenuItem{
        .icon = KitIcon::people, .label = QStringLiteral("Invite people"), .action = [nav, serverId] {
            nav->open(ScreenRoute::of(RouteKind::invite, ConversationKey::server(serverId)));
        }};
    entries << TarvexMenuItem{
        .icon = KitIcon::settings, .label = QStringLiteral("Server settings"), .action = [nav, serverId] {
            nav->open(ScreenRoute::of(RouteKind::serverSettings, ConversationKey::server(serverId)));
        }};
    return entries;
}

// Builds the menu of one category. Collapsing goes by the category's name, while the layout edits
// go by its position, which is checked again inside each edit because the layout may have changed
// since the menu opened.
QList<TarvexMenuEntry> categoryMenuEntries(AppState& state, ShellNavigator& navigator, QWidget* context,
                                           const CategoryMenuArgs& args) {
    AppState* s = &state;
    ShellNavigator* nav = &navigator;
    QPointer<QWidget> ctx(context);
    const QString serverId = args.serverId;
    const QString name = args.name;
    const int index = args.index;
    QList<TarvexMenuEntry> entries;
    entries << TarvexMenuItem{
        .label = args.collapsed ? QStringLiteral("Expand category") : QStringLiteral("Collapse category"),
        .action = [ctx, name] {
            if (!ctx) return;
            // The collapsed state belongs to the sidebar, which is looked up at the click among
            // the window's descendants. If there is none, nothing happens.
            if (auto* sidebar = ctx->findChild<ChannelSidebar*>()) sidebar->toggleCategory(name);
        }};
    if (!args.canManageChannels) return entries;
    entries << TarvexMenuDivider{};
    entries << TarvexMenuItem{
        .label = QStringLiteral("Create channel here"), .action = [s, nav, ctx, serverId, index] {
            if (!ctx) return;
            showCreateChannelDialog(ctx, *s, *nav, serverId, [s, serverId, index](QString channelId) {
                mutateLayout(*s, serverId, [channelId, index](QList<LayoutItem> items) {
                    // When the position no longer holds a header the items go back unchanged: the
                    // channel exists, but it isn't moved.
                    if (!categoryAt(items, index)) return items;
                    // The layout may already list the new channel, so that entry goes first and
                    // the channel isn't listed twice. The end of the category is then counted on
                    // the shortened list: with a header, one channel, a second header and the new
                    // channel, and index 0, removal leaves three items, the end is 2, and the
                    // channel lands just before the second header.
                    items.removeIf([&](const LayoutItem& item) {
                        const auto* c = std::get_if<ChannelItem>(&item);
                        return c && c->channelId == channelId;
                    });
                    items.insert(categoryEnd(items, index), ChannelItem{channelId});
                    return items;
                });
            });
        }};
    entries << TarvexMenuItem{
        .label = QStringLiteral("Rename category"), .action = [s, ctx, serverId, name, index] {
            if (!ctx) return;
            promptForName(ctx, QStringLiteral("Rename category"), QStringLiteral("Category name"), name,
                          QStringLiteral("Rename"), [s, serverId, name, index](QString next) {
                              if (next == name) return;
                              mutateLayout(*s, serverId, [next, index](QList<LayoutItem> items) {
                                  // Replacing the header in place renames the category and keeps
                                  // its channels, since they belong to it only by following it.
                                  if (categoryAt(items, index)) items[index] = CategoryItem{next};
                                  return items;
                              });
                          });
        }};
    // The category's channels as the layout stands when the menu opens: those after its header up
    // to the next category or separator, public channels left out.
    QStringList bulkIds;
    const ChannelMap& channels = state.channelListProvider().state();
    const QList<LayoutItem> layout = effectiveLayout(state.channelLayoutProvider().state(), channels);
    if (categoryAt(layout, index)) {
        for (int i = index + 1; i < categoryEnd(layout, index); ++i) {
            const auto* c = std::get_if<ChannelItem>(&layout[i]);
            if (!c) continue;
            // A channel that the layout names but the list doesn't hold is skipped, as nothing
            // tells whether it is public.
            const auto it = channels.find(c->channelId);
            if (it != channels.end() && !it->second.isPublic) bulkIds << c->channelId;
        }
    }
    entries << TarvexMenuItem{.label = QStringLiteral("Set access for all channels"),
                              .action = [s, ctx, serverId, name, bulkIds] {
                                  if (ctx) runCategoryBulkAccess(name, bulkIds, ctx, *s, serverId);
                              }};
    entries << TarvexMenuDivider{};
    entries << TarvexMenuItem{
        .icon = KitIcon::trash,
        .label = QStringLiteral("Delete category"),
        .action =
            [s, ctx, serverId, name, index] {
                if (!ctx) return;
                // As with the label change, the values are passed as parameters so that they live
                // in the coroutine's frame while the confirmation is open.
                startDetached(
                    [](AppState* s, QPointer<QWidget> ctx, QString serverId, QString name,
                       int index) -> QCoro::Task<void> {
                        auto asking = confirm(ctx, "Delete " + name + "?",
                                              QStringLiteral("The category header is removed. Its channels "
                                                             "are kept and become uncategorised."),
                                              QStringLiteral("Delete"), true);
                        if (!co_await asking) co_return;
                        mutateLayout(*s, serverId, [index](QList<LayoutItem> items) {
                            // The layout may have changed while the question was open, so the
                            // position is checked before anything is removed.
                            if (categoryAt(items, index)) items.removeAt(index);
                            return items;
                        });
                    }(s, ctx, serverId, name, index),
                    logs::app(u"Category deletion failed: "));
            },
        .danger = true};
    return entries;
}

namespace {

// Reads the right from the sidebar state of the shell found below `over`. Without a widget or a
// shell the answer is no, which hides the managing entries.
bool canManage(QWidget* over) {
    auto* shell = over ? over->findChild<TarvexShell*>() : nullptr;
    return shell && shell->state().sidebar.canManageChannels;
}

// Shows a menu at the route's anchor, or at the cursor when it has none, and builds its entries
// again whenever one of the `follow` holders changes. `build` is copied into the menu's callback,
// so it must hold its data by value or through pointers that outlive the menu. `over` must not be
// null; the openers check this first.
template <typename Build>
void openMenu(const ScreenRoute& route, QWidget* over, const char* name, Build build,
              std::initializer_list<StateHolder*> follow) {
    QPointer<QWidget> window(over);
    TarvexMenu* menu = showTarvexMenu(
        QPointF(over->mapFromGlobal(route.anchor.value_or(QCursor::pos()))),
        [window, build]() -> QList<TarvexMenuEntry> {
            // A rebuild may come when the window is already gone, and then the menu is left
            // without entries.
            if (!window) return {};
            return build(window.data());
        },
        over);
    if (!menu) return;
    menu->setObjectName(QString::fromLatin1(name));
    QPointer<TarvexMenu> ref(menu);
    for (StateHolder* holder : follow) {
        // The menu is the context of the connection, so Qt drops the connection when the menu is
        // destroyed.
        QObject::connect(holder, &StateHolder::changed, menu, [ref] {
            // A menu on its way out is left as it is. An action can itself change a followed
            // holder, and that would otherwise rebuild the entries during closing.
            if (ref && !ref->isClosing()) ref->rebuild();
        });
    }
}

// Opens a channel's menu; the route carries the channel's id in `target`. Without a window, a
// server or a target no menu is shown.
void openChannelMenu(const ScreenRoute& route, ScreenContext& context, QWidget* over) {
    if (!over || !route.conversation.serverId || route.target.isEmpty()) return;
    AppState* s = &context.state;
    const auto& channels = s->channelListProvider().state();
    const auto it = channels.find(route.target);
    // A channel that the list no longer holds gets no menu, as there is no record to build the
    // entries from.
    if (it == channels.end()) return;
    // The right to manage is read once, at opening, and stays the same across rebuilds, while the
    // channel's record is looked up again each time.
    const ChannelMenuArgs args{*route.conversation.serverId, it->second, canManage(over)};
    // The access ticks come from the channel list and the mute label from the notification
    // settings, so a change in either one rebuilds the open menu.
    openMenu(route, over, "channelMenu",
             [s, args](QWidget* window) { return channelMenuEntries(*s, window, args); },
             {&s->channelListProvider(), &s->notificationSettingsProvider()});
}

void openCategoryMenu(const ScreenRoute& route, ScreenContext& context, QWidget* over) {
    if (!over || !route.conversation.serverId) return;
    AppState* s = &context.state;
    ShellNavigator* nav = &context.navigator;
    bool ok = false;
    // The route carries the category's position as text in its title: "4" gives 4, while empty or
    // non-numeric text fails to convert and gives -1. With -1 the menu still opens, but its layout
    // edits leave the items unchanged and the bulk access list is empty.
    const int index = route.title.toInt(&ok);
    const CategoryMenuArgs args{*route.conversation.serverId, route.target, ok ? index : -1,
                                categoryCollapsedState().value(route.target, false), canManage(over)};
    // No holder is followed, so a change of layout or channels doesn't rebuild this menu; the
    // position and the bulk list stay as they were at opening.
    openMenu(route, over, "categoryMenu",
             [s, nav, args](QWidget* window) { return categoryMenuEntries(*s, *nav, window, args); }, {});
}

// Opens the sidebar's menu for the route's server. The right to manage is read at opening, and no
// holder is followed.
void openSidebarMenu(const ScreenRoute& route, ScreenContext& context, QWidget* over) {
    if (!over || !route.conversation.serverId) return;
    AppState* s = &context.state;
    ShellNavigator* nav = &context.navigator;
    const QString serverId = *route.conversation.serverId;
    const bool manage = canManage(over);
    openMenu(route, over, "sidebarMenu",
             [s, nav, serverId, manage](QWidget* window) {
                 return sidebarMenuEntries(*s, *nav, window, serverId, manage);
             },
             {});
}

}  // namespace

// Must run before the first of these menus is asked for: the router tries the registered openers
// first and otherwise shows a placeholder for these kinds.
void registerChannelMenus(ScreenRegistry& registry) {
    registry.addOpener(RouteKind::channelMenu, &openChannelMenu);
    registry.addOpener(RouteKind::categoryMenu, &openCategoryMenu);
    registry.addOpener(RouteKind::sidebarMenu, &openSidebarMenu);
}

}  // namespace tarvex
