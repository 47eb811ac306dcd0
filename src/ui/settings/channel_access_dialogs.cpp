/*
 * Builds the access dialogs out of body widgets that keep the user's choice in fields and redraw
 * by emptying their column and building it again. Results of the label picker and the category
 * dialog stay in the body until the dialog closes; the close callback then reads them through a
 * weak pointer shared with the builder. The grants dialog works while it is open: detached
 * coroutines make the call, and a busy flag holds back a second one. The category run starts after
 * its dialog has closed and goes channel by channel, showing each change in the channel list
 * holder before awaiting the core. Widgets can go away during an await or before a callback, so
 * weak pointers are checked before they are touched again.
 */
#include "channel_access_dialogs.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "admin_parts.h"
#include "channel_grant_actions.h"
#include "bridge/api/crdt.h"
#include "app/models/moderation_text.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "theme/tarvex_theme.h"
#include "ui/components/flow_layout.h"
#include "ui/components/label_chip.h"
#include "ui/components/member_search_picker.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_toast.h"
#include "ui/components/tarvex_toggle.h"
#include "tarvex/log_area.h"
#include "app/models/qt_text.h"

namespace tarvex {

namespace {

// One choice on the duration page. Both fields are handed to the grant call, and the seconds also
// form the button's object name, as in "grant-900".
struct GrantDuration {
    const char* label;
    std::int64_t seconds;
};
// Lengths are in seconds, so 15 minutes is 15 * 60 = 900 and 24 hours is 24 * 3600 = 86400. Zero
// is the entry without a time limit, not a grant that ends at once.
constexpr GrantDuration kGrantDurations[] = {
    {"15 minutes", 900}, {"1 hour", 3600}, {"24 hours", 86400}, {"Until revoked", 0}};

// The label picker's body: the server's access labels as chips, toggled into `selected`.
class LabelPickerBody : public QWidget {
  public:
    // Remembers whether a gate existed at opening, because the warning in rebuild() depends on it.
    // The labels are watched rather than read once, so the chips follow later changes; the direct
    // rebuild() call fills the column before the first change arrives.
    LabelPickerBody(AppState& state, const QString& serverId, QStringList initial)
        : _selected(initial), _initialEmpty(initial.isEmpty()) {
        _column = new QVBoxLayout(this);
        _column->setContentsMargins(0, 0, 0, 0);
        _labels = state.serverLabelsProvider().watch(serverId);
        connect(_labels.get(), &StateHolder::changed, this, [this] { rebuild(); });
        rebuild();
    }
    // Read after the dialog has been answered, so it needs the widget to be still alive. Ids stand
    // in the order of picking: from [a, b], switching a off and on again gives [b, a].
    QStringList selected() const { return _selected; }

  private:
    // Draws everything again from _selected and the current label state. Runs after a click on a
    // chip as well as when the holder changes, so the choice must live in _selected and not in the
    // chips, which are replaced.
    void rebuild() {
        clearLayout(_column);
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        _column->addWidget(adminText(
            QStringLiteral(
                "Members holding ANY selected label get access. Admins and the Owner always have access."),
            12, theme.textSecondary));
        const auto& value = _labels->state();
        // Only a first load shows the loading text. While a reload runs with an older value at
        // hand, the chips stay visible and usable.
        if (value.isLoading() && !value.value) {
            _column->addWidget(adminText(QStringLiteral("Loading…"), 12, theme.textSecondary));
            return;
        }
        auto* box = new QWidget();
        auto* flow = new FlowLayout(box, 8, 8);
        int shown = 0;
        for (const auto& l : value.valueOr(LabelList{})) {
            // Labels that are not marked as access labels cannot gate a channel here, so they get
            // no chip and do not count as shown.
            if (!l.isAccess) continue;
            // Captured by value in the chip's handler, since the loop's label is gone by the time
            // of a click.
            const QString id = q(l.labelId);
            auto* chip =
                new LabelChip({id, q(l.name), q(l.color), true}, _selected.contains(id), false, [this, id] {
                    if (_selected.contains(id))
                        _selected.removeAll(id);
                    else
                        _selected << id;
                    rebuild();
                });
            chip->setObjectName(QStringLiteral("pick-label-") + q(l.name));
            flow->addWidget(chip);
            ++shown;
        }
        if (shown == 0)
            flow->addWidget(adminText(
                QStringLiteral("No access labels yet. Create one in the Labels tab and mark it \"Access\"."),
                12, theme.textSecondary));
        _column->addWidget(box);
        // Warns only when the user has emptied a gate that was there at opening. Opened with [a]
        // and a switched off, the warning shows; opened with nothing selected, the channel had no
        // gate to lose and no warning appears.
        if (_selected.isEmpty() && !_initialEmpty)
            _column->addWidget(
                adminText(QStringLiteral("⚠ No labels selected. The channel returns to tier-based access."),
                          12, theme.warning));
    }

    QStringList _selected;
    // Fixed at construction; it describes the selection passed in, not the current one.
    bool _initialEmpty;
    QVBoxLayout* _column;
    std::shared_ptr<FutureNotifier<LabelList>> _labels;
};

}  // namespace

// An applied empty selection reaches `onChosen` as an empty list, which differs from none: the
// first removes a gate, the second means that nothing was decided.
TarvexDialogRoute* showAccessLabelPicker(QWidget* context, AppState& state, const QStringList& selected,
                                         const QString& serverId, const QString& title,
                                         std::function<void(std::optional<QStringList>)> onChosen) {
    // The body is created inside the builder but read in the close callback, so both share this
    // slot. The inner QPointer turns null if the widget is destroyed, which the callback checks
    // before reading the selection.
    auto body = std::make_shared<QPointer<LabelPickerBody>>();
    AppState* s = &state;
    return showTarvexDialog(
        [s, serverId, selected, title, body](TarvexDialogRoute* route) {
            // The buttons hold the route weakly, so a press after the route is gone does nothing.
            QPointer<TarvexDialogRoute> guard(route);
            auto* content = new LabelPickerBody(*s, serverId, selected);
            *body = content;
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant(false));
            });
            auto* apply = new TarvexButton(QStringLiteral("Apply"), TarvexButtonVariant::filled, [guard] {
                if (guard) guard->close(QVariant(true));
            });
            apply->setObjectName(QStringLiteral("confirm"));
            return new TarvexDialog(title, content, {cancel, apply});
        },
        context,
        [body, onChosen = std::move(onChosen)](std::optional<QVariant> answer) {
            // Cancel answers false and a dismissal may bring no answer at all; both, and a body
            // that no longer exists, end as none. The selection is read only after a true answer.
            if (answer && answer->toBool() && *body)
                onChosen((*body)->selected());
            else
                onChosen(std::nullopt);
        });
}

namespace {

// The text is worked out when a row is built and moves on with the next rebuild. A grant past its
// time is held at zero instead of going negative: expiry at 1000 ms with the clock at 4000 ms
// gives max(0, -3000) = 0. Grants until revoked return early, so their expiry time is never looked
// at.
QString remainingText(const wire::ChannelGrantFfi& grant) {
    if (grant.untilRevoked) return QStringLiteral("Until revoked");
    const qint64 left = std::max<qint64>(0, grant.expiresAtMs - QDateTime::currentMSecsSinceEpoch());
    return formatMuteRemaining(std::chrono::milliseconds(left)) + QStringLiteral(" left");
}

// The grants dialog's body: the active grants, the members to grant to, and the duration page.
class GrantsBody : public QWidget {
  public:
    // Two holders feed the page: the grants, keyed by channel and server, and the server's
    // members, which supply names and candidates. Either one changing redraws it, so they may
    // arrive in any order.
    GrantsBody(AppState& state, QString serverId, QString channelId)
        : _state(state), _serverId(std::move(serverId)), _channelId(std::move(channelId)) {
        _column = new QVBoxLayout(this);
        _column->setContentsMargins(0, 0, 0, 0);
        _grants = state.channelGrantsProvider().watch({_channelId, _serverId});
        _members = state.serverMembersProvider().watch(_serverId);
        connect(_grants.get(), &StateHolder::changed, this, [this] { rebuild(); });
        connect(_members.get(), &StateHolder::changed, this, [this] { rebuild(); });
        rebuild();
    }
    // Tells the dialog's shared button which page is showing and whether a call runs. It is set
    // after construction, so the constructor's own rebuild() finds it empty and skips it; the
    // button must therefore start out in the state of the first page.
    std::function<void(bool picking, bool busy)> onPage;
    // Leaves the duration page without granting. Ignored during a call, since grant() has to keep
    // the picked member until its result is known.
    void back() {
        if (_busy) return;
        _picked.reset();
        rebuild();
    }

  private:
    // Prefers the server nickname, then the member's display name. Someone who is not in the
    // member list, or a list that has not loaded yet, falls back to the peer directory, so a grant
    // row can still be named.
    QString nameFor(const QString& peerId) const {
        for (const auto& m : _members->state().valueOr(MemberList{}))
            if (q(m.peerId) == peerId) return !m.nickname.empty() ? q(m.nickname) : q(m.displayName);
        return _state.peerDirectory().displayNameFor(peerId);
    }

    // Shows one of two pages, chosen by _picked: the durations for the picked member, or the
    // active grants with the member picker. Callers change _picked or _busy first and then call
    // this, because the buttons' enabled state is set only here.
    void rebuild() {
        clearLayout(_column);
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        // Reported before the early return below, so the dialog's button is updated for both
        // pages.
        if (onPage) onPage(_picked.has_value(), _busy);
        if (_picked) {
            _column->addWidget(adminText(
                QStringLiteral("How long should ") + _picked->second + QStringLiteral(" have access?"), 13,
                theme.textPrimary));
            // The handler copies the entry, and the same label text goes along with the seconds to
            // the grant call.
            for (const GrantDuration& d : kGrantDurations) {
                auto* b = new TarvexButton(
                    QString::fromLatin1(d.label), TarvexButtonVariant::outline,
                    [this, d] { startDetached(grant(d.seconds, QString::fromLatin1(d.label))); });
                b->setObjectName(QStringLiteral("grant-") + QString::number(d.seconds));
                b->setExpand(true);
                b->setEnabled(!_busy);
                _column->addWidget(b);
            }
            return;
        }
        _column->addWidget(
            adminText(QStringLiteral("Grant a member time-boxed access to this channel. Access is removed "
                                     "automatically when the timer runs out."),
                      12, theme.textSecondary));
        // Counts as empty until the grants have loaded, so the card is left out at first and
        // appears with the holder's change.
        const GrantList grants = _grants->state().valueOr(GrantList{});
        // Peers that already hold a grant, collected while the rows are built. The candidate
        // filter further down uses it, so the rows have to come first.
        QSet<QString> granted;
        if (!grants.empty()) {
            QVBoxLayout* body = nullptr;
            QWidget* card = adminCard(QStringLiteral("Active Grants"), &body);
            for (const auto& g : grants) {
                const QString peerId = q(g.peerId);
                granted.insert(peerId);
                const QString name = nameFor(peerId);
                auto* texts = new QWidget();
                auto* lines = new QVBoxLayout(texts);
                lines->setContentsMargins(0, 0, 0, 0);
                lines->addWidget(adminText(name, 13, theme.textPrimary, 400, false));
                // The last six characters of the peer id tell apart members who share a name.
                lines->addWidget(adminText(peerId.right(6) + QStringLiteral(" · ") + remainingText(g), 11,
                                           theme.textMuted, 400, false));
                auto* revoke = new TarvexButton(QStringLiteral("Revoke"), TarvexButtonVariant::ghost,
                                                [this, peerId] { startDetached(revokeGrant(peerId)); });
                revoke->setDestructive(true);
                revoke->setAccessibleName(QStringLiteral("Revoke access for ") + name);
                revoke->setObjectName(QStringLiteral("revoke-") + peerId);
                revoke->setEnabled(!_busy);
                auto* row = adminRow({texts, revoke});
                // Gives the spare width to the texts and keeps the button at the right. The cast
                // is unchecked and relies on adminRow() laying its widgets out in a QHBoxLayout.
                static_cast<QHBoxLayout*>(row->layout())->setStretch(0, 1);
                body->addWidget(row);
            }
            _column->addWidget(card);
        }
        QVBoxLayout* body = nullptr;
        QWidget* card = adminCard(QStringLiteral("Grant access"), &body);
        const auto& members = _members->state();
        // Tests for a missing value, not for an error: if a reload fails while an older list is
        // still held, the picker stays usable. Without any list, the error text or the loading
        // text takes its place.
        if (!members.value) {
            body->addWidget(adminText(
                members.hasError() ? QStringLiteral("Error: ") + members.error : QStringLiteral("Loading…"),
                12, members.hasError() ? theme.danger : theme.textSecondary));
        } else {
            const QString own = _state.identityProvider().state().ownId();
            // Leaves out the user's own peer and those with an active grant. With members A, B and
            // C, where A is the user and B holds a grant, only C is offered.
            std::vector<wire::MemberFfi> candidates;
            for (const auto& m : *members.value)
                if (!granted.contains(q(m.peerId)) && q(m.peerId) != own) candidates.push_back(m);
            if (candidates.empty()) {
                body->addWidget(
                    adminText(QStringLiteral("No members to grant access to"), 12, theme.textSecondary));
            } else {
                MemberSearchPicker::Options options;
                options.members = candidates;
                options.nameOf = [](const wire::MemberFfi& m) {
                    return m.nickname.empty() ? q(m.displayName) : q(m.nickname);
                };
                options.maxHeight = 220;
                // No pick handler is set during a call, so a click cannot switch to the duration
                // page while a revoke is still running.
                if (!_busy)
                    options.onPick = [this](const wire::MemberFfi& m) {
                        // The name is stored with the id, so the duration page needs no second
                        // lookup if the member list changes meanwhile.
                        _picked = std::make_pair(q(m.peerId),
                                                 m.nickname.empty() ? q(m.displayName) : q(m.nickname));
                        rebuild();
                    };
                auto* picker = new MemberSearchPicker(options);
                picker->setObjectName(QStringLiteral("grant-picker"));
                body->addWidget(picker);
            }
        }
        _column->addWidget(card);
    }

    // Starts from the duration page and is run detached. The picked member is kept until the call
    // reports success: then the page returns to the list, otherwise the durations stay up for
    // another try.
    QCoro::Task<void> grant(std::int64_t seconds, QString label) {
        if (!_picked || _busy) co_return;
        QPointer<GrantsBody> self(this);
        // Set before the await and followed by rebuild(), which disables the duration buttons; the
        // check at the top stops a second press that gets through anyway.
        _busy = true;
        rebuild();
        const bool granted = co_await grantChannelAccessFor(_state, QPointer<QWidget>(this), _serverId,
                                                            _channelId, _picked->first, seconds, label);
        // The dialog may have been closed during the await. After that no field can be touched, so
        // this check must come before anything else.
        if (!self) co_return;
        _busy = false;
        if (granted) _picked.reset();
        rebuild();
    }

    // Shares _busy with grant(), so granting and revoking never overlap within one dialog. The
    // peer id is taken by value because the row that started the call is replaced by the rebuild()
    // below.
    QCoro::Task<void> revokeGrant(QString peerId) {
        if (_busy) co_return;
        QPointer<GrantsBody> self(this);
        _busy = true;
        rebuild();
        co_await revokeChannelAccessFor(_state, QPointer<QWidget>(this), _serverId, _channelId, peerId);
        if (!self) co_return;
        _busy = false;
        rebuild();
    }

    AppState& _state;
    QString _serverId;
    QString _channelId;
    QVBoxLayout* _column;
    std::shared_ptr<ExpiringFutureNotifier<GrantList>> _grants;
    std::shared_ptr<FutureNotifier<MemberList>> _members;
    // Peer id and shown name of the member being granted access; having a value is what selects
    // the duration page.
    std::optional<std::pair<QString, QString>> _picked;
    // True from just before a grant or revoke call until it returns. Whoever sets it must rebuild
    // afterwards, or the buttons keep their old state.
    bool _busy = false;
};

}  // namespace

// The strings and the list are taken by value so that they outlive the caller's own while the
// coroutine is suspended. Nothing is caught here: a refusal thrown by the call reaches the
// awaiting caller, which has to handle it. An empty list is sent like any other.
QCoro::Task<void> saveChannelAccessLabels(QString serverId, QString channelId, bool visibility,
                                          QStringList labels) {
    std::vector<std::string> ids;
    for (const QString& l : labels) ids.push_back(l.toStdString());
    const std::string server = serverId.toStdString(), channel = channelId.toStdString();
    if (visibility) {
        auto call = api::setChannelVisibilityLabels(server, channel, wire::List<std::string>(ids));
        co_await call;
    } else {
        auto call = api::setChannelPostingLabels(server, channel, wire::List<std::string>(ids));
        co_await call;
    }
}

// One button serves both pages: Back while a duration is being chosen, Close otherwise.
TarvexDialogRoute* showChannelGrantsDialog(QWidget* context, AppState& state, const QString& channelId,
                                           const QString& channelName, const QString& serverId) {
    AppState* s = &state;
    return showTarvexDialog(
        [s, channelId, channelName, serverId](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            auto* body = new GrantsBody(*s, serverId, channelId);
            QPointer<GrantsBody> content(body);
            auto* action = new TarvexButton(QStringLiteral("Close"), TarvexButtonVariant::ghost);
            action->setObjectName(QStringLiteral("grants-action"));
            QPointer<TarvexButton> actionGuard(action);
            // The page currently showing, written by onPage and read on each press. It is shared
            // because both handlers outlive this builder, and it starts false to match the list
            // page the body opens with.
            auto picking = std::make_shared<bool>(false);
            action->setOnPress([guard, content, picking] {
                if (*picking && content)
                    content->back();
                else if (guard)
                    guard->close(QVariant());
            });
            // Set after the body's constructor has already drawn the first page, so this first
            // runs at the next rebuild.
            body->onPage = [actionGuard, picking](bool isPicking, bool busy) {
                *picking = isPicking;
                if (!actionGuard) return;
                actionGuard->setLabel(isPicking ? QStringLiteral("Back") : QStringLiteral("Close"));
                // Disabled only while a grant is running from the duration page. During a revoke
                // the list page is showing, and the dialog can still be closed.
                actionGuard->setEnabled(!(isPicking && busy));
            };
            return new TarvexDialog(QStringLiteral("Temporary access: #") + channelName, body, {action});
        },
        context);
}

namespace {

// One side (visibility or posting) of the category dialog: the toggle and the tier chips.
class BulkBody : public QWidget {
  public:
    // The constructor already calls `onCanApply` through rebuild(), so whatever the callback
    // touches must exist before this widget is created.
    BulkBody(AppState& state, QString serverId, QString category, int count,
             std::function<void(bool)> onCanApply)
        : _state(state), _serverId(std::move(serverId)), _count(count), _onCanApply(std::move(onCanApply)) {
        Q_UNUSED(category);
        _column = new QVBoxLayout(this);
        _column->setContentsMargins(0, 0, 0, 0);
        rebuild();
    }
    CategoryBulkAccess result() const { return _value; }

  private:
    // Redraws both sides after a choice, then reports whether at least one is switched on; with
    // both off there would be nothing to apply.
    void rebuild() {
        clearLayout(_column);
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        _column->addWidget(adminText(
            QStringLiteral("Applies to %1 channel%2 in this category. Each channel keeps its own setting "
                           "afterwards. Nothing stays linked to the category.")
                .arg(_count)
                .arg(_count == 1 ? QString() : QStringLiteral("s")),
            12, theme.textSecondary));
        side(true);
        side(false);
        if (_onCanApply) _onCanApply(_value.applyVisibility || _value.applyPosting);
    }

    // Picks one side's three fields by reference, and the handlers write straight through those
    // references. They point into _value, which is a member, so they outlast each rebuild() but
    // not the widget itself.
    void side(bool visibility) {
        bool& apply = visibility ? _value.applyVisibility : _value.applyPosting;
        QString& tier = visibility ? _value.visibility : _value.posting;
        QStringList& labels = visibility ? _value.visibilityLabels : _value.postingLabels;
        auto* toggle = new TarvexToggle(apply, [this, &apply](bool on) {
            // Switching a side off hides its chips but keeps the tier and labels, so switching it
            // on again brings the earlier choice back. The flag alone decides whether the side is
            // applied.
            apply = on;
            rebuild();
        });
        toggle->setObjectName(visibility ? QStringLiteral("bulk-visibility")
                                         : QStringLiteral("bulk-posting"));
        toggle->setAccessibleName(visibility ? QStringLiteral("Change visibility")
                                             : QStringLiteral("Change posting"));
        QVBoxLayout* body = nullptr;
        QWidget* card = adminCard(
            visibility ? QStringLiteral("Change visibility") : QStringLiteral("Change posting"), &body,
            visibility ? QStringLiteral("Who can see these channels")
                       : QStringLiteral("Who can send messages"),
            QColor(), toggle);
        if (apply) {
            auto* chips = new QWidget();
            auto* flow = new FlowLayout(chips, 8, 8);
            // Each button text is paired with the tier name sent to the core, which is also used
            // in the object name: "Mod+" stands for "moderator", as in "bulk-vis-moderator".
            const std::pair<const char*, const char*> kTiers[] = {
                {"Everyone", "everyone"}, {"Mod+", "moderator"}, {"Admin+", "admin"}};
            for (const auto& [label, value] : kTiers) {
                const QString v = QString::fromLatin1(value);
                // A label gate outranks the tier, so no tier is ticked while labels are set. With
                // two labels chosen the tier chips are all plain and the last chip reads "✓ 2
                // labels".
                const bool chosen = labels.isEmpty() && tier == v;
                auto* chip =
                    new TarvexButton((chosen ? QStringLiteral("✓ ") : QString()) + QString::fromLatin1(label),
                                     chosen ? TarvexButtonVariant::filled : TarvexButtonVariant::outline,
                                     [this, &tier, &labels, v] {
                                         tier = v;
                                         // A tier and a label gate exclude each other. Leaving the
                                         // labels in place would make applyBulk() send them and
                                         // ignore the tier just chosen.
                                         labels.clear();
                                         rebuild();
                                     });
                chip->setObjectName(
                    (visibility ? QStringLiteral("bulk-vis-") : QStringLiteral("bulk-post-")) + v);
                flow->addWidget(chip);
            }
            const QString customText = labels.isEmpty()
                                           ? QStringLiteral("Custom…")
                                           : QString::number(labels.size()) + QStringLiteral(" labels");
            auto* custom = new TarvexButton(
                (labels.isEmpty() ? QString() : QStringLiteral("✓ ")) + customText,
                labels.isEmpty() ? TarvexButtonVariant::outline : TarvexButtonVariant::filled,
                [this, visibility, &tier, &labels] {
                    QPointer<BulkBody> self(this);
                    showAccessLabelPicker(
                        this, _state, labels, _serverId,
                        visibility ? QStringLiteral("Custom visibility") : QStringLiteral("Custom posting"),
                        [self, &tier, &labels](std::optional<QStringList> chosen) {
                            // A cancelled picker or an empty choice leaves the side as it was. The
                            // widget is checked first, because `tier` and `labels` refer to its
                            // fields.
                            if (!self || !chosen || chosen->isEmpty()) return;
                            labels = *chosen;
                            // A marker inside this dialog that matches none of the tier chips. It
                            // is not sent to the core: applyBulk() takes the label path whenever
                            // labels are set.
                            tier = QStringLiteral("custom");
                            self->rebuild();
                        });
                });
            custom->setObjectName((visibility ? QStringLiteral("bulk-vis-") : QStringLiteral("bulk-post-")) +
                                  QStringLiteral("custom"));
            flow->addWidget(custom);
            body->addWidget(chips);
        }
        _column->addWidget(card);
    }

    AppState& _state;
    QString _serverId;
    int _count;
    std::function<void(bool)> _onCanApply;
    QVBoxLayout* _column;
    // The choice being built up. Handlers hold references to its fields, so it is changed in
    // place.
    CategoryBulkAccess _value;
};

// Runs detached after the dialog has closed, so its arguments are copies and the context is weak;
// `state` is a plain pointer and has to outlive the run. Channels are handled strictly one after
// another, and a refusal of one does not keep the next from being tried.
QCoro::Task<void> applyBulk(QPointer<QWidget> context, AppState* state, QString serverId,
                            QStringList channelIds, CategoryBulkAccess access) {
    QStringList failed;
    for (const QString& id : channelIds) {
        // Checked before each channel: once the calling widget is gone, the run stops there and
        // the remaining channels are left as they were.
        if (!context) co_return;
        const ChannelMap& map = state->channelListProvider().state();
        const auto found = map.find(id);
        // An id that has left the channel list since the dialog was opened is passed over without
        // a call.
        if (found == map.end()) continue;
        // A copy rather than a reference into the map, because the entry is about to be changed
        // and the map may change further during the awaits.
        const ChannelInfo restore = found->second;
        // Shows a change in the channel list at once. It is called before the matching request is
        // awaited, so the user does not wait for the core to see it.
        auto put = [state, id](const ChannelInfo::Changes& changes) {
            state->channelListProvider().updateChannel(
                id, [changes](const ChannelInfo& c) { return c.copyWith(changes); });
        };
        try {
            const std::string server = s(serverId), channel = s(id);
            if (access.applyVisibility) {
                ChannelInfo::Changes changes;
                if (!access.visibilityLabels.isEmpty()) {
                    // While labels gate the channel, the tier shown beside them is "admin", the
                    // same rule that editing a single channel follows.
                    changes.visibility = QStringLiteral("admin");
                    changes.visibilityLabels = access.visibilityLabels;
                    put(changes);
                    std::vector<std::string> ids;
                    for (const QString& l : access.visibilityLabels) ids.push_back(s(l));
                    auto call =
                        api::setChannelVisibilityLabels(server, channel, wire::List<std::string>(ids));
                    co_await call;
                } else {
                    changes.visibility = access.visibility;
                    // The empty list is set explicitly, so that a label gate the channel had
                    // before disappears from view together with the tier change.
                    changes.visibilityLabels = QStringList();
                    put(changes);
                    auto call = api::setChannelVisibility(server, channel, s(access.visibility));
                    co_await call;
                }
            }
            // Voice channels skip the posting side, while the visibility side above still applies
            // to them.
            if (access.applyPosting && restore.type != ChannelType::voice) {
                ChannelInfo::Changes changes;
                if (!access.postingLabels.isEmpty()) {
                    changes.posting = QStringLiteral("admin");
                    changes.postingLabels = access.postingLabels;
                    put(changes);
                    std::vector<std::string> ids;
                    for (const QString& l : access.postingLabels) ids.push_back(s(l));
                    auto call = api::setChannelPostingLabels(server, channel, wire::List<std::string>(ids));
                    co_await call;
                } else {
                    changes.posting = access.posting;
                    changes.postingLabels = QStringList();
                    put(changes);
                    auto call = api::setChannelPosting(server, channel, s(access.posting));
                    co_await call;
                }
            }
        } catch (const std::exception& e) {
            logs::admin.warning() << "Category access refused for " + id + ": " + QString::fromUtf8(e.what());
            state->channelListProvider().updateChannel(id, [restore](const ChannelInfo&) { return restore; });
            failed << QStringLiteral("#") + restore.name;
        }
    }
    if (!context) co_return;
    const int total = int(channelIds.size());
    // With 5 ids and one refusal, the text reads "Applied to 4 of 5 channels. Failed: #" followed
    // by that channel's name; several failures are joined by commas.
    if (failed.isEmpty())
        adminToast(context, QStringLiteral("Access applied to %1 channels").arg(total),
                   TarvexToastType::success);
    else
        adminToast(
            context,
            QStringLiteral("Applied to %1 of %2 channels. Failed: ").arg(total - failed.size()).arg(total) +
                failed.join(QStringLiteral(", ")),
            TarvexToastType::error);
}

}  // namespace

// Hands over the whole choice, including the fields of a side that is switched off, so the
// receiver must look at the flags before using them.
TarvexDialogRoute* showCategoryBulkAccessDialog(
    QWidget* context, AppState& state, const QString& category, int channelCount, const QString& serverId,
    std::function<void(std::optional<CategoryBulkAccess>)> onChosen) {
    auto body = std::make_shared<QPointer<BulkBody>>();
    AppState* s = &state;
    return showTarvexDialog(
        [s, category, channelCount, serverId, body](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            // Created before the body, because the body's constructor already reports through the
            // callback that enables or disables this button.
            auto* apply = new TarvexButton(QStringLiteral("Apply to ") + QString::number(channelCount),
                                           TarvexButtonVariant::filled, [guard] {
                                               if (guard) guard->close(QVariant(true));
                                           });
            apply->setObjectName(QStringLiteral("confirm"));
            // Both sides start switched off, so there is nothing to apply until a toggle is turned
            // on.
            apply->setEnabled(false);
            QPointer<TarvexButton> applyGuard(apply);
            auto* content = new BulkBody(*s, serverId, category, channelCount, [applyGuard](bool can) {
                if (applyGuard) applyGuard->setEnabled(can);
            });
            *body = content;
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant(false));
            });
            return new TarvexDialog(QStringLiteral("Apply access: ") + category, content, {cancel, apply});
        },
        context,
        [body, onChosen = std::move(onChosen)](std::optional<QVariant> answer) {
            if (answer && answer->toBool() && *body)
                onChosen((*body)->result());
            else
                onChosen(std::nullopt);
        });
}

// The same list of ids gives the number shown in the dialog and the channels worked on, so the two
// agree even if the category changes while the dialog is open.
void runCategoryBulkAccess(const QString& category, const QStringList& channelIds, QWidget* context,
                           AppState& state, const QString& serverId) {
    if (channelIds.isEmpty()) {
        TarvexToast::show(context, QStringLiteral("No channels in this category"), TarvexToastType::info);
        return;
    }
    // The answer arrives later, when the calling widget may be gone; in that case the choice is
    // dropped and no channel is changed.
    QPointer<QWidget> caller(context);
    AppState* s = &state;
    showCategoryBulkAccessDialog(context, state, category, int(channelIds.size()), serverId,
                                 [caller, s, serverId, channelIds](std::optional<CategoryBulkAccess> chosen) {
                                     if (!chosen || !caller) return;
                                     startDetached(applyBulk(caller, s, serverId, channelIds, *chosen));
                                 });
}

}  // namespace tarvex
