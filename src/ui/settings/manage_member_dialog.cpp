/*
 * Builds the dialog through which the user changes one member's role, labels and temporary channel
 * access. The body redraws itself from fields and provider state on each change: an action updates
 * those fields, calls rebuild(), awaits the core and rebuilds again. A chosen channel swaps the
 * cards for a list of durations, and the dialog's single action button then turns from Close into
 * Back, told so through the onFrame callback. The dialog can go away while a call is running, so
 * the coroutines hold a QPointer to the body and test it before they touch its fields after an
 * await.
 */
#include "manage_member_dialog.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPointer>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>

#include "admin_parts.h"
#include "channel_grant_actions.h"
#include "bridge/api/crdt.h"
#include "app/models/moderation_text.h"
#include "app/models/role_hierarchy.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "moderation_dialogs.h"
#include "server_settings_panel.h"
#include "theme/tarvex_theme.h"
#include "ui/components/flow_layout.h"
#include "ui/components/label_chip.h"
#include "ui/components/label_type_chip.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_toast.h"
#include "app/models/qt_text.h"

namespace tarvex {

namespace {

// One entry of the duration list. The label is both the button's text and the text handed on with
// the grant, so the two stay the same.
struct GrantChoice {
    const char* label;
    std::int64_t seconds;
};
// Zero seconds stands for a grant with no end, not for one that ends at once. The seconds also
// form the button's object name, such as "grant-900" for 15 minutes, so they must stay distinct.
constexpr GrantChoice kGrantChoices[] = {
    {"15 minutes", 900}, {"1 hour", 3600}, {"24 hours", 86400}, {"Until revoked", 0}};

// Holds all its state in fields and none in its child widgets, because every rebuild() throws the
// children away. Anything that has to survive a redraw, such as the picked channel or the ticked
// labels, therefore needs a field of its own.
class ManageMemberBody : public QWidget {
  public:
    // Takes the five watches before connecting, since the loop below uses their raw pointers. The
    // connections have this widget as their context, so Qt drops them when it is destroyed, even
    // if a notifier lives on elsewhere.
    ManageMemberBody(AppState& state, QString serverId, QString peerId)
        : _state(state), _serverId(std::move(serverId)), _peerId(std::move(peerId)) {
        _column = new QVBoxLayout(this);
        _column->setContentsMargins(0, 0, 0, 0);
        _members = state.serverMembersProvider().watch(_serverId);
        _role = state.myRoleProvider().watch(_serverId);
        _mask = state.myPermissionsProvider().watch(_serverId);
        _labels = state.serverLabelsProvider().watch(_serverId);
        _channels = state.serverChannelsProvider().watch(_serverId);
        for (StateHolder* h : std::initializer_list<StateHolder*>{_members.get(), _role.get(), _mask.get(),
                                                                  _labels.get(), _channels.get()})
            connect(h, &StateHolder::changed, this, [this] { rebuild(); });
        // Draws whatever the providers hold now, as a signal comes only with the next change.
        // onFrame cannot be set yet at this point, which is why rebuild() tests it before calling.
        rebuild();
    }
    // Set by the owner after construction and called on each later rebuild(). `picking` is true
    // while the duration list is shown, `busy` while a role change, grant or revoke runs.
    std::function<void(QString title, bool picking, bool busy)> onFrame;
    // Leaves the duration list for the cards. Refused while busy, so that the channel in _pending
    // stays in place until grant() has resumed and decided itself whether to clear it.
    void back() {
        if (_busy) return;
        _pending.reset();
        rebuild();
    }

  private:
    // Searches the current list afresh on each call and returns a copy, so the result stays valid
    // when the provider's state changes. nullopt covers an id that is not in the list as well as a
    // list that has no value.
    std::optional<wire::MemberFfi> member() const {
        for (const auto& m : _members->state().valueOr(MemberList{}))
            if (q(m.peerId) == _peerId) return m;
        return std::nullopt;
    }
    // The nickname on this server wins; without one, or without a member entry, the peer directory
    // supplies the name. The title and the duration question can thus be worded even after the
    // member has left.
    QString memberName(const std::optional<wire::MemberFfi>& m) const {
        if (m && !m->nickname.empty()) return q(m->nickname);
        return _state.peerDirectory().displayNameFor(_peerId);
    }

    // Clears the column and draws one of three views: the duration list if a channel is pending, a
    // notice if the member is not found, otherwise the cards the user may use. The pending view is
    // tested first, so it stays up even when the member drops out of the list.
    void rebuild() {
        clearLayout(_column);
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        const auto m = member();
        // Seeds the ticked labels once, from the first state in which the member is found. Later
        // rebuilds leave the set alone, because toggleLabel() changes it ahead of the core, and
        // reseeding from a member list that is not yet refreshed would flip a chip back under the
        // user.
        if (m && !_assigned) {
            _assigned = QSet<QString>();
            for (const auto& l : m->labels) _assigned->insert(q(l.labelId));
        }
        const QString name = memberName(m);
        // Reported before the early returns below, so the action button follows every view, not
        // just the cards.
        if (onFrame) onFrame(QStringLiteral("Manage ") + name, _pending.has_value(), _busy);
        if (_pending) {
            _column->addWidget(adminText(QStringLiteral("How long should ") + name +
                                             QStringLiteral(" have access to #") + _pending->second + '?',
                                         13, theme.textPrimary));
            for (const GrantChoice& c : kGrantChoices) {
                auto* b = new TarvexButton(
                    QString::fromLatin1(c.label), TarvexButtonVariant::outline,
                    [this, c] { startDetached(grant(c.seconds, QString::fromLatin1(c.label))); });
                b->setExpand(true);
                // Greyed out while a grant runs; grant() itself also returns early when busy, so a
                // second press cannot start another.
                b->setEnabled(!_busy);
                b->setObjectName(QStringLiteral("grant-") + QString::number(c.seconds));
                _column->addWidget(b);
            }
            return;
        }
        if (!m) {
            _column->addWidget(adminText(QStringLiteral("This person is no longer a member of the server."),
                                         12, theme.textSecondary));
            return;
        }
        // Until they load, the role counts as "member" and the mask as 0. With a mask of 0 neither
        // the Labels nor the channel card appears, so a section shows up only once its permission
        // is known.
        const QString viewer = _role->state().valueOr(QStringLiteral("member"));
        const std::uint32_t mask = _mask->state().valueOr(0);
        const QString own = _state.identityProvider().state().ownId();
        const QString role = q(m->role);
        // Set by each card that is drawn. If none is, the last lines of this method put a notice
        // there instead of leaving the dialog empty.
        bool any = false;
        // Three conditions together: not the user themselves, a role the user's rank may manage,
        // and at least one role to hand out. Without the last test the card could appear with
        // nothing but the current role in it.
        if (_peerId != own && canManageRole(viewer, role) && !assignableRoles(viewer).isEmpty()) {
            any = true;
            QVBoxLayout* body = nullptr;
            QWidget* card = adminCard(QStringLiteral("Role"), &body);
            auto* chips = new QWidget();
            auto* flow = new FlowLayout(chips, 8, 8);
            // The current role goes first and is skipped in the loop, so it appears exactly once
            // whether or not it is assignable. If the assignable roles were admin, moderator and
            // member, a moderator would get the chips moderator, admin, member.
            QStringList roles{role};
            for (const QString& r : assignableRoles(viewer))
                if (r != role) roles << r;
            for (const QString& r : roles) {
                const bool current = r == role;
                auto* chip =
                    new LabelTypeChip(roleIcon(r), capitalisedRole(r), current, [this, r, current, name] {
                        // A press on the current role does nothing, and neither does one while
                        // another change runs. The chip is not greyed out, so this test is what
                        // stops it.
                        if (!current && !_busy) confirmRole(r, name);
                    });
                chip->setObjectName(QStringLiteral("role-chip-") + r);
                flow->addWidget(chip);
            }
            body->addWidget(chips);
            _column->addWidget(card);
        }
        // Depends on the permission bit alone, with no comparison of ids or ranks, so unlike the
        // Role card it also appears when users open the dialog on themselves.
        if (mask & perm::manageRoles) {
            any = true;
            QVBoxLayout* body = nullptr;
            QWidget* card = adminCard(QStringLiteral("Labels"), &body);
            const LabelList labels = _labels->state().valueOr(LabelList{});
            if (labels.empty()) {
                body->addWidget(
                    adminText(QStringLiteral("This server has no labels yet."), 12, theme.textSecondary));
            } else {
                auto* chips = new QWidget();
                auto* flow = new FlowLayout(chips, 8, 8);
                for (const auto& l : labels) {
                    const QString id = q(l.labelId);
                    // The tick comes from _assigned rather than from the member entry, so a press
                    // shows at once. While the member has not been found yet, _assigned is null
                    // and the value passed is false.
                    auto* chip = new LabelChip({id, q(l.name), q(l.color), l.isAccess},
                                               _assigned && _assigned->contains(id), false, [this, id] {
                                                   if (!_busy) startDetached(toggleLabel(id));
                                               });
                    chip->setObjectName(QStringLiteral("member-label-") + q(l.name));
                    flow->addWidget(chip);
                }
                body->addWidget(chips);
            }
            _column->addWidget(card);
        }
        if (mask & perm::manageChannels) {
            any = true;
            QVBoxLayout* body = nullptr;
            QWidget* card = adminCard(QStringLiteral("Temporary channel access"), &body);
            std::vector<ChannelInfo> gated;
            // A channel counts as gated when it has at least one visibility label. The others are
            // left out, as there is no label gate for a grant to open.
            for (const auto& [id, info] : _channels->state().valueOr(ChannelMap{}))
                if (!info.visibilityLabels.isEmpty()) gated.push_back(info);
            // Compares lower-cased names, so "beta" comes before "Zed"; a plain comparison would
            // put the capital first. Channels whose names differ only in case compare equal and
            // have no fixed order between them.
            std::sort(gated.begin(), gated.end(),
                      [](const auto& a, const auto& b) { return a.name.toLower() < b.name.toLower(); });
            if (gated.empty())
                body->addWidget(adminText(QStringLiteral("No label-gated channels in this server."), 12,
                                          theme.textSecondary));
            for (const ChannelInfo& channel : gated) body->addWidget(grantRow(channel));
            _column->addWidget(card);
        }
        if (!any)
            _column->addWidget(adminText(QStringLiteral("You don't have permission to manage this member."),
                                         12, theme.textSecondary));
    }

    // One line for a gated channel: its name, the time left if this member holds a grant, and a
    // button that revokes or grants. Called for each such channel on every rebuild().
    QWidget* grantRow(const ChannelInfo& channel) {
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        const ChannelKey key{channel.channelId, _serverId};
        // A reference into the map, so the assignment below fills the map's own slot. The watch is
        // created and connected only the first time a channel is drawn; connecting on each call
        // would add one more rebuild() per change with every redraw.
        auto& watch = _grantWatches[key];
        if (!watch) {
            watch = _state.channelGrantsProvider().watch(key);
            connect(watch.get(), &StateHolder::changed, this, [this] { rebuild(); });
        }
        std::optional<wire::ChannelGrantFfi> mine;
        // The grants cover the whole channel, so this looks for the member's own entry and stops
        // at the first match. It is copied out because the list in the loop may be a temporary
        // that ends with it.
        for (const auto& g : watch->state().valueOr(GrantList{}))
            if (q(g.peerId) == _peerId) {
                mine = g;
                break;
            }
        auto* texts = new QWidget();
        auto* lines = new QVBoxLayout(texts);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->addWidget(adminText(
            (channel.type == ChannelType::voice ? QStringLiteral("🔊 ") : QStringLiteral("# ")) + channel.name,
            13, theme.textPrimary, 400, false));
        if (mine) {
            // Held at zero, so an entry whose end has passed but which is still listed shows no
            // negative time. With an end at 90,000 ms and a clock of 60,000 ms, 30,000 ms are
            // left. For a grant without an end the value is computed but not shown.
            const qint64 left = std::max<qint64>(0, mine->expiresAtMs - QDateTime::currentMSecsSinceEpoch());
            lines->addWidget(adminText(
                mine->untilRevoked
                    ? QStringLiteral("Until revoked")
                    : formatMuteRemaining(std::chrono::milliseconds(left)) + QStringLiteral(" left"),
                11, theme.textMuted, 400, false));
        }
        TarvexButton* action = nullptr;
        const QString channelId = channel.channelId, channelName = channel.name;
        if (mine) {
            action = new TarvexButton(QStringLiteral("Revoke"), TarvexButtonVariant::ghost,
                                      [this, channelId] { startDetached(revoke(channelId)); });
            action->setDestructive(true);
            action->setAccessibleName(QStringLiteral("Revoke access to ") + channelName);
            action->setObjectName(QStringLiteral("revoke-") + channelId);
        } else {
            // Nothing is sent yet: the press only remembers the channel, and rebuild() then shows
            // the durations. The name is kept with the id so that the question can be worded
            // without looking the channel up again.
            action = new TarvexButton(QStringLiteral("Grant"), TarvexButtonVariant::outline,
                                      [this, channelId, channelName] {
                                          _pending = std::make_pair(channelId, channelName);
                                          rebuild();
                                      });
            action->setObjectName(QStringLiteral("grant-") + channelId);
        }
        action->setEnabled(!_busy);
        auto* row = adminRow({texts, action});
        // Gives the spare width to the texts, which keeps the button at the row's end. The cast
        // relies on adminRow() laying its children out in a QHBoxLayout.
        static_cast<QHBoxLayout*>(row->layout())->setStretch(0, 1);
        return row;
    }

    // Asks first and starts changeRole() only on confirmation. The body may be gone by then, as
    // the confirmation is a dialog of its own, so the callback holds a QPointer instead of `this`.
    void confirmRole(const QString& role, const QString& name) {
        QPointer<ManageMemberBody> self(this);
        adminConfirm(
            this, QStringLiteral("Change role"),
            QStringLiteral("Change ") + name + QStringLiteral("'s role to ") + capitalisedRole(role) + '?',
            QStringLiteral("Change"), false, [self, role, name] {
                if (self) startDetached(self->changeRole(role, name));
            });
    }

    // Arguments are taken by value here and in the other coroutines: a reference could dangle once
    // the caller has returned and the coroutine is still suspended.
    QCoro::Task<void> changeRole(QString role, QString name) {
        QPointer<ManageMemberBody> self(this);
        // Local copies for the steps after the first await, which run even if the body has been
        // destroyed meanwhile. Reading _state or _serverId there would go through a dead object;
        // the AppState itself has to outlive the call.
        AppState* app = &_state;
        const QString serverId = _serverId;
        _busy = true;
        rebuild();
        try {
            auto changing = api::changeMemberRole(s(serverId), s(_peerId), s(role));
            co_await changing;
            co_await pauseMs(150);
            app->serverMembersProvider().invalidate(serverId);
            adminToast(self, name + QStringLiteral(" is now ") + capitalisedRole(role),
                       TarvexToastType::success);
        } catch (const std::exception&) {
            adminToast(self, QStringLiteral("Could not change role"), TarvexToastType::error);
        }
        // Both outcomes arrive here, since the catch above does not return. That way _busy is
        // cleared after a failure too, and the buttons become usable again.
        if (!self) co_return;
        _busy = false;
        rebuild();
    }

    // Changes the tick first and calls the core afterwards. If a ticked label is pressed, `had` is
    // true, the id leaves the set, the chip redraws as off and unassignLabel() runs; should that
    // fail, the id goes back in and the chip is on again. It does not set _busy, so several labels
    // can be toggled in a row.
    QCoro::Task<void> toggleLabel(QString labelId) {
        // Without a seeded set there is no telling whether the press means assign or unassign.
        if (!_assigned) co_return;
        QPointer<ManageMemberBody> self(this);
        AppState* app = &_state;
        const QString serverId = _serverId;
        const bool had = _assigned->contains(labelId);
        if (had)
            _assigned->remove(labelId);
        else
            _assigned->insert(labelId);
        rebuild();
        try {
            if (had) {
                auto running = api::unassignLabel(s(serverId), s(labelId), s(_peerId));
                co_await running;
            } else {
                auto running = api::assignLabel(s(serverId), s(labelId), s(_peerId));
                co_await running;
            }
            // Goes through the local copies, so the member list is refreshed for the rest of the
            // app even if this dialog was closed during the call.
            app->serverMembersProvider().invalidate(serverId);
        } catch (const std::exception&) {
            if (!self) co_return;
            // Undoes this one label only, rather than restoring a saved set, which would also wipe
            // out other toggles made during the wait.
            if (had)
                _assigned->insert(labelId);
            else
                _assigned->remove(labelId);
            rebuild();
            adminToast(self, QStringLiteral("Could not update label"), TarvexToastType::error);
        }
    }

    // Runs from the duration list, with _pending naming the channel. Setting _busy before the
    // await disables the duration buttons and makes back() refuse.
    QCoro::Task<void> grant(std::int64_t seconds, QString label) {
        if (!_pending || _busy) co_return;
        QPointer<ManageMemberBody> self(this);
        _busy = true;
        rebuild();
        const bool granted = co_await grantChannelAccessFor(_state, QPointer<QWidget>(this), _serverId,
                                                            _pending->first, _peerId, seconds, label);
        if (!self) co_return;
        _busy = false;
        // Success returns to the cards; a failed grant leaves _pending set, so the duration list
        // stays up for another try.
        if (granted) _pending.reset();
        rebuild();
    }

    // Works straight from the cards, without _pending. The button drawn after it depends on the
    // grants watched by grantRow(), not on this call's outcome.
    QCoro::Task<void> revoke(QString channelId) {
        if (_busy) co_return;
        QPointer<ManageMemberBody> self(this);
        _busy = true;
        rebuild();
        co_await revokeChannelAccessFor(_state, QPointer<QWidget>(this), _serverId, channelId, _peerId);
        if (!self) co_return;
        _busy = false;
        rebuild();
    }

    AppState& _state;
    QString _serverId;
    QString _peerId;
    QVBoxLayout* _column;
    // Sharing ownership here keeps the notifiers, which the constructor connected through raw
    // pointers, alive as long as the body.
    std::shared_ptr<FutureNotifier<MemberList>> _members;
    std::shared_ptr<FutureNotifier<QString>> _role;
    std::shared_ptr<FutureNotifier<std::uint32_t>> _mask;
    std::shared_ptr<FutureNotifier<LabelList>> _labels;
    std::shared_ptr<FutureNotifier<ChannelMap>> _channels;
    // Filled by grantRow() as channels are first drawn and never trimmed, so each channel seen
    // while the dialog is open keeps its one watch and one connection.
    std::map<ChannelKey, std::shared_ptr<ExpiringFutureNotifier<GrantList>>> _grantWatches;
    // Ids of the ticked labels, including changes the core has not confirmed yet. Null until the
    // member has first been found, which is different from an empty set: a member without labels.
    std::optional<QSet<QString>> _assigned;
    std::optional<std::pair<QString, QString>> _pending;  // channel id, name
    bool _busy = false;
};

}  // namespace

// Creates the body, the button and the frame inside the builder callback, which captures a pointer
// and copies, as it may run after the arguments are gone. The state must outlive the dialog.
TarvexDialogRoute* showManageMemberDialog(QWidget* context, AppState& state, const QString& peerId,
                                          const QString& serverId) {
    AppState* app = &state;
    return showTarvexDialog(
        [app, peerId, serverId](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            auto* body = new ManageMemberBody(*app, serverId, peerId);
            QPointer<ManageMemberBody> content(body);
            auto* action = new TarvexButton(QStringLiteral("Close"), TarvexButtonVariant::ghost);
            action->setObjectName(QStringLiteral("manage-action"));
            QPointer<TarvexButton> actionGuard(action);
            // Shared between the button's press handler, which reads it, and onFrame, which writes
            // it. A local captured by reference would be gone once the builder returns.
            auto picking = std::make_shared<bool>(false);
            action->setOnPress([guard, content, picking] {
                if (*picking && content)
                    content->back();
                else if (guard)
                    guard->close(QVariant());
            });
            // The first title is worked out here, because the body's first rebuild() ran before
            // onFrame was connected. The nickname replaces the directory name if the member list
            // is already there; find() may give null, hence the test.
            QString name = app->peerDirectory().displayNameFor(peerId);
            if (auto members = app->serverMembersProvider().find(serverId))
                for (const auto& m : members->state().valueOr(MemberList{}))
                    if (q(m.peerId) == peerId && !m.nickname.empty()) name = q(m.nickname);
            auto* dialog = new TarvexDialog(QStringLiteral("Manage ") + name, body, {action});
            body->onFrame = [actionGuard, picking](QString, bool isPicking, bool busy) {
                *picking = isPicking;
                if (!actionGuard) return;
                actionGuard->setLabel(isPicking ? QStringLiteral("Back") : QStringLiteral("Close"));
                // Disabled only while a grant runs in the duration list. During a role change or a
                // revoke Close still works, so those coroutines must cope with the body
                // disappearing.
                actionGuard->setEnabled(!(isPicking && busy));
            };
            return dialog;
        },
        context);
}

}  // namespace tarvex
