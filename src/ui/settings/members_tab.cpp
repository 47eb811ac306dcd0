// The Members tab: the server's members by role, each with the actions the user's role may take
// on them, for owners and admins the muted and banned lists, and for staff the members' reports.

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

#include "admin_parts.h"
#include "admin_tabs.h"
#include "member_admin.h"
#include "bridge/api/crdt.h"
#include "app/models/moderation_text.h"
#include "app/models/role_hierarchy.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "moderation_dialogs.h"
#include "server_reports_view.h"
#include "server_settings_panel.h"
#include "theme/tarvex_theme.h"
#include "ui/components/kit_icon.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/overlay_anchor.h"
#include "ui/components/tarvex_menu.h"
#include "ui/components/tarvex_toast.h"
#include "app/models/qt_text.h"

namespace tarvex {

namespace {

// Sort key for the member list, highest rank first. An unknown role gets 4 and sorts after plain
// members instead of being dropped.
int roleOrder(const QString& role) {
    if (role == QLatin1String("owner")) return 0;
    if (role == QLatin1String("admin")) return 1;
    if (role == QLatin1String("moderator")) return 2;
    if (role == QLatin1String("member")) return 3;
    return 4;
}

// The role's icon and name in the role's colour on a tint of it.
class RoleBadge : public QWidget {
  public:
    // The font is set here because sizeHint() measures the text with it. Both size policies are
    // fixed, so the layout neither stretches nor squeezes the badge.
    explicit RoleBadge(const QString& role) : _role(role), _text(capitalisedRole(role)) {
        QFont f = font();
        f.setPointSizeF(9);
        f.setWeight(QFont::DemiBold);
        setFont(f);
        setAccessibleName(_text);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QString text() const { return _text; }
    // The 30 extra pixels hold the icon and margins: text starts at 23, leaving 7 after it.
    // Changing the offsets in paintEvent() means changing this number too.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(_text) + 30, 20}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        const QColor colour = roleColour(_role);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(colour, 0.15));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
        // The 12 px icon starts at y 4, which centres it in the badge's height of 20, and ends at
        // x 19, 4 px before the text.
        paintKitIcon(p, roleIcon(_role), QRectF(7, 4, 12, 12), colour);
        p.setPen(colour);
        // For text 40 px wide the badge is 70 wide and this rectangle 42, from x 23 to 65, so the
        // text fits with 2 px to spare.
        p.drawText(QRectF(23, 0, width() - 28, height()), Qt::AlignVCenter | Qt::AlignLeft, _text);
    }

  private:
    QString _role;
    QString _text;
};

// Redraws the whole column from the watched sources and its own fields whenever one of them
// changes. Only the banned ids are fetched by the tab itself, so they need a reload of their own
// after an unban.
class MembersTab : public QWidget {
  public:
    MembersTab(AppState& state, const QString& serverId)
        : _state(state), _serverId(serverId), _sources(state, serverId) {
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        // adminPage() fills in _column, which rebuild() needs, so this comes before any drawing.
        outer->addWidget(adminPage(&_column));
        for (StateHolder* holder : _sources.holders())
            connect(holder, &StateHolder::changed, this, [this] { rebuild(); });
        // The user's own id decides which row is marked "(you)" and offers no actions on oneself,
        // so the rows are redrawn when the identity changes.
        connect(&state.identityProvider(), &StateHolder::changed, this, [this] { rebuild(); });
        // Starts the separate load of the banned ids. The rebuild() below does not wait for it;
        // readBanned() draws again once the answer is in.
        loadBanned();
        rebuild();
    }

  private:
    QString viewerRole() const { return _sources.viewerRole(); }

    // Stops early while there is no member list, so the muted, banned and report sections appear
    // only below at least one member row.
    void rebuild() {
        clearLayout(_column);
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        const auto& members = _sources.members->state();
        // The value is tested before the error: a state that still carries a list shows it, and
        // the error text appears only when there is nothing else to show.
        if (!members.value) {
            if (members.hasError())
                _column->addWidget(
                    adminText(QStringLiteral("Failed to load members: ") + members.error, 13, theme.danger));
            else
                _column->addWidget(adminText(QStringLiteral("Loading…"), 13, theme.textSecondary));
            return;
        }
        // A copy, because the provider's state is shared and read-only here.
        std::vector<wire::MemberFfi> sorted(members.value->begin(), members.value->end());
        if (sorted.empty()) {
            _column->addWidget(adminText(QStringLiteral("No members"), 13, theme.textSecondary));
            return;
        }
        // Stable, so members of the same role keep the order in which the provider lists them and
        // do not jump about between redraws.
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
            return roleOrder(q(a.role)) < roleOrder(q(b.role));
        });
        const QString viewer = viewerRole();
        const QString self = _state.identityProvider().state().ownId();
        for (const auto& member : sorted) _column->addWidget(memberRow(member, viewer, self));
        if (seesModerationLists(viewer)) {
            // The member list goes along because muted entries are shown by name, which is looked
            // up there.
            addMuted(*members.value);
            addBanned();
        }
        if (seesReports(viewer)) {
            _column->addSpacing(16);
            _column->addWidget(new ServerReportsView(_state, _serverId));
        }
    }

    // Builds one row: name over id, the role badge, and a menu button if memberActionsFor() offers
    // anything. `viewer` and `self` are read once per rebuild and passed in, so all rows are
    // judged alike.
    QWidget* memberRow(const wire::MemberFfi& member, const QString& viewer, const QString& self) {
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        const QString peerId = q(member.peerId);
        const QString role = q(member.role);
        const QString nickname = q(member.nickname);
        const bool isSelf = peerId == self;
        // Role changes follow the role hierarchy; moderation also needs only the Kick Members bit
        // over someone of a lower rank, which is what the core checks.
        const MemberActions offered = memberActionsFor(viewer, _sources.viewerMask(), role, isSelf);
        // Takes the first name that is there: server nickname, then display name, then the peer
        // directory's name for the id.
        const QString shown = !nickname.isEmpty()           ? nickname
                              : !member.displayName.empty() ? q(member.displayName)
                                                            : _state.peerDirectory().displayNameFor(peerId);
        auto* row = new QWidget();
        row->setObjectName(QStringLiteral("member-row-") + peerId);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(10, 6, 10, 6);
        auto* names = new QVBoxLayout();
        names->setSpacing(0);
        auto* nameLine = new QHBoxLayout();
        nameLine->addWidget(adminText(shown, 13, theme.textPrimary, 400, false));
        if (isSelf)
            nameLine->addWidget(adminText(QStringLiteral("(you)"), 11, theme.textSecondary, 400, false));
        nameLine->addStretch(1);
        names->addLayout(nameLine);
        QLabel* id = adminText(peerId, 11, theme.textMuted, 400, false);
        // Ignoring the label's width hint lets a long id be cut off instead of forcing the row,
        // and with it the page, to grow.
        id->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        names->addWidget(id);
        layout->addLayout(names, 1);
        auto* badge = new RoleBadge(role);
        badge->setObjectName(QStringLiteral("role-badge"));
        layout->addWidget(badge);
        if (offered.any()) {
            auto* actions = new TarvexButton(QStringLiteral("⋯"), TarvexButtonVariant::ghost);
            actions->setObjectName(QStringLiteral("member-actions-") + peerId);
            actions->setAccessibleName(QStringLiteral("Member actions"));
            actions->setToolTip(QStringLiteral("Member actions"));
            QPointer<TarvexButton> button(actions);
            // The dialogs prefer the display name over the nickname. For a member nicknamed "Ace"
            // with the display name "Alice" the row reads Ace and the dialogs get Alice; without a
            // display name both use the row's name.
            const QString name = q(member.displayName).isEmpty() ? shown : q(member.displayName);
            // The offered roles are copied as they stood when the row was drawn. A change of role
            // or permission redraws the row and so brings a button with new ones.
            actions->setOnPress([this, button, offered, name, peerId] {
                if (button) showActions(button, offered.roles, name, peerId);
            });
            layout->addWidget(actions);
        }
        return row;
    }

    // The roles the user may give, then mute, kick and ban.
    void showActions(QWidget* button, const QStringList& roles, const QString& name, const QString& peerId) {
        // The menu's callbacks may run when the tab is already gone. They therefore capture this
        // QPointer and copies of the values, not `this`, and open a dialog only if the tab still
        // exists.
        QPointer<QWidget> context(this);
        AppState* s = &_state;
        const QString serverId = _serverId;
        // Passed to the menu as a callable, so it builds a fresh list whenever it is called and
        // must own everything it uses.
        auto entries = [context, s, serverId, roles, name, peerId] {
            QList<TarvexMenuEntry> list;
            for (const QString& target : roles) {
                TarvexMenuItem item;
                item.label = QStringLiteral("Make ") + capitalisedRole(target);
                item.icon = roleIcon(target);
                item.action = [context, s, serverId, name, target, peerId] {
                    if (context) showChangeRoleDialog(context, *s, name, target, peerId, serverId);
                };
                list << item;
            }
            // With no roles to offer there is nothing above the divider, so it is left out.
            if (!list.isEmpty()) list << TarvexMenuDivider{};
            TarvexMenuItem mute;
            mute.label = QStringLiteral("Mute member");
            mute.action = [context, s, serverId, name, peerId] {
                if (context) showMuteMemberDialog(context, *s, name, peerId, serverId);
            };
            TarvexMenuItem kick;
            kick.label = QStringLiteral("Kick member");
            kick.danger = true;
            kick.action = [context, s, serverId, name, peerId] {
                if (context) showKickMemberDialog(context, *s, name, peerId, serverId);
            };
            TarvexMenuItem ban;
            ban.label = QStringLiteral("Ban member");
            ban.danger = true;
            ban.action = [context, s, serverId, name, peerId] {
                if (context) showBanMemberDialog(context, *s, name, peerId, serverId);
            };
            list << mute << kick << ban;
            return list;
        };
        // The point below the button's lower left corner, given in the button's coordinates and
        // translated for the overlay.
        const QPoint at = overlayAnchorOf(button, QPoint(0, button->height()));
        showTarvexMenu(QPointF(at), entries, this);
    }

    // The press handler keeps a reference to `flag` after this method has returned, so the flag
    // must live as long as the button. Both callers pass a field of the tab; a local would dangle.
    // Flipping it and rebuilding redraws the arrow and adds or removes the entries.
    QWidget* collapsibleHeader(const QString& text, const QColor& colour, bool& flag, const QString& name) {
        auto* header = new TarvexButton((flag ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) + text,
                                        TarvexButtonVariant::ghost, [this, &flag] {
                                            flag = !flag;
                                            rebuild();
                                        });
        Q_UNUSED(colour);
        header->setObjectName(name);
        return header;
    }

    // Draws nothing without muted entries, and only the header while collapsed. The count in the
    // header covers all entries, including those whose mute has expired but which are still
    // listed.
    void addMuted(const MemberList& members) {
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        const MutedList muted = _sources.muted->state().valueOr(MutedList{});
        if (muted.empty()) return;
        _column->addSpacing(16);
        _column->addWidget(collapsibleHeader(QStringLiteral("Muted (%1)").arg(muted.size()), theme.warning,
                                             _mutedExpanded, QStringLiteral("muted-header")));
        if (!_mutedExpanded) return;
        // Read once, so all entries are measured against the same moment. The texts stay as they
        // are until the next rebuild.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (const auto& entry : muted) {
            const QString peerId = q(entry.peerId);
            const QString label = mutedStatusText(entry, now);
            auto* names = new QWidget();
            auto* column = new QVBoxLayout(names);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(adminText(mutedMemberName(members, peerId), 12, theme.textPrimary, 400, false));
            column->addWidget(adminText(label, 11, theme.warning, 400, false));
            auto* unmute = new TarvexButton(QStringLiteral("Unmute"), TarvexButtonVariant::ghost,
                                            [this, peerId] { startDetached(unmuteMember(peerId)); });
            unmute->setObjectName(QStringLiteral("unmute-") + peerId);
            _column->addWidget(adminRow({names, nullptr, unmute}));
        }
    }

    // An unfinished load and an empty list look the same here: no header at all. Failed loads end
    // up as an empty list too, see readBanned().
    void addBanned() {
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        if (!_banned || _banned->isEmpty()) return;
        _column->addSpacing(16);
        _column->addWidget(collapsibleHeader(QStringLiteral("Banned (%1)").arg(_banned->size()), theme.danger,
                                             _bannedExpanded, QStringLiteral("banned-header")));
        if (!_bannedExpanded) return;
        // Only ids are known for the banned, so the rows show the bare id instead of a name.
        for (const QString& peerId : *_banned) {
            auto* unban = new TarvexButton(QStringLiteral("Unban"), TarvexButtonVariant::ghost,
                                           [this, peerId] { startDetached(unbanMember(peerId)); });
            unban->setObjectName(QStringLiteral("unban-") + peerId);
            QLabel* id = adminText(peerId, 11, theme.textSecondary, 400, false);
            id->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            auto* row = adminRow({id, unban});
            // Lets the id take the free width. With its own width hint ignored it would otherwise
            // have no claim to any.
            static_cast<QHBoxLayout*>(row->layout())->setStretch(0, 1);
            _column->addWidget(row);
        }
    }

    void loadBanned() { startDetached(readBanned()); }

    // Stores the answer and redraws. The tab may have been closed during the await, so `self` is
    // tested before the field is written.
    QCoro::Task<void> readBanned() {
        QPointer<MembersTab> self(this);
        const std::optional<QStringList> banned = co_await loadBannedMembers(_serverId);
        if (!self) co_return;
        // A failed load becomes an empty list, which hides the section and also replaces ids from
        // an earlier load.
        _banned = banned.value_or(QStringList());
        rebuild();
    }

    // Needs no reload afterwards: the flow invalidates the muted and member providers, and the tab
    // watches both.
    QCoro::Task<void> unmuteMember(QString peerId) {
        co_await unmuteMemberFlow(QPointer<QWidget>(this), &_state, _serverId, peerId);
    }

    QCoro::Task<void> unbanMember(QString peerId) {
        QPointer<MembersTab> self(this);
        const bool done = co_await unbanMemberFlow(QPointer<QWidget>(this), &_state, _serverId, peerId);
        // The banned ids are not watched, so they are fetched again by hand, and only after a
        // success, since a failure leaves the list as it was.
        if (self && done) loadBanned();
    }

    AppState& _state;
    QString _serverId;
    QVBoxLayout* _column = nullptr;
    // Keeps the watched notifiers alive for as long as the tab, which connected to them by raw
    // pointer.
    MemberListSources _sources;
    // Null until the first load has answered.
    std::optional<QStringList> _banned;
    // Fields rather than widget state, so that a section stays open across rebuilds. The header
    // buttons hold references to these two flags.
    bool _mutedExpanded = false;
    bool _bannedExpanded = false;
};

}  // namespace

// Created without a parent, so the caller has to place it in a layout or otherwise own it.
QWidget* makeMembersTab(AppState& state, const QString& serverId) {
    return new MembersTab(state, serverId);
}

}  // namespace tarvex
