/*
 * Lists a server's members with role, presence and the actions the viewer may take, then the
 * muted, banned and reports sections. `rebuild` clears the column and draws everything again; it
 * runs on a change of a watched holder, on a tap of a section header and after the banned list is
 * read. What has to survive a rebuild therefore lives in the page: the expanded flags, the banned
 * list and the last opacity by peer. Member actions start in `openActions`, which checks the
 * rights anew. Sheet actions and detached tasks may outlast the page, so they reach it through a
 * `QPointer`.
 */
#include "ui/phone/servers/mobile_server_members.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPropertyAnimation>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/detached_task.h"
#include "app/models/qt_text.h"
#include "app/providers/app_state.h"
#include "ui/common/people/twitch_chip.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/status_dot.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_spinner.h"
#include "ui/phone/phone_parts.h"
#include "ui/phone/servers/server_page_parts.h"
#include "ui/phone/phone_sheet.h"
#include "ui/phone/settings/phone_settings_parts.h"
#include "ui/settings/admin_parts.h"
#include "ui/settings/member_admin.h"
#include "ui/settings/moderation_dialogs.h"
#include "ui/settings/server_reports_view.h"
#include "ui/routes/screen_route.h"
#include "ui/routes/shell_navigator.h"

namespace tarvex {

namespace {

constexpr int kMemberAvatar = 36;
constexpr int kPresenceRing = 14;

// The presence dot's ring in the page colour, at the avatar's lower right corner.
class PresenceRing : public QWidget {
  public:
    // Takes the dot over as its child and centres it by its size hint: a hint of 8 in a ring of 14
    // starts at (14 - 8) / 2 = 3.
    PresenceRing(StatusDot* dot, QWidget* parent) : QWidget(parent) {
        setFixedSize(kPresenceRing, kPresenceRing);
        dot->setParent(this);
        dot->move((kPresenceRing - dot->sizeHint().width()) / 2,
                  (kPresenceRing - dot->sizeHint().height()) / 2);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(TarvexTheme::applicationTheme().background);
        p.drawEllipse(QRectF(rect()));
    }
};

// Twitch's mark, 16 px.
class TwitchGlyph : public QWidget {
  public:
    TwitchGlyph() {
        setFixedSize(16, 16);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintTwitchMark(p, QRectF(1, 1, 14, 14));
    }
};

}  // namespace

MobileServerMembers::MobileServerMembers(AppState& state, const QString& serverId, ShellNavigator* people,
                                         QWidget* parent)
    : QWidget(parent), _state(state), _serverId(serverId), _people(people), _sources(state, serverId) {
    _column = serverPageColumn(this, 4);
    // These are the holders the rows draw from. A row that starts to read another one needs it in
    // this list, or it keeps showing the old value until something else rebuilds the page.
    std::vector<StateHolder*> holders = _sources.holders();
    holders.push_back(&state.identityProvider());
    holders.push_back(&state.onlineIdentitiesProvider());
    holders.push_back(&state.syncingPeersProvider());
    holders.push_back(&state.localNicknameProvider());
    holders.push_back(&state.profileProvider());
    for (StateHolder* holder : holders) connect(holder, &StateHolder::changed, this, [this] { rebuild(); });
    // The banned list comes from a single read, not from a holder, so it has no change signal.
    // `_column` has to exist by now, as a finished read calls `rebuild`.
    startDetached(readBanned());
    rebuild();
}

QCoro::Task<void> MobileServerMembers::readBanned() {
    QPointer<MobileServerMembers> self(this);
    const std::optional<QStringList> banned = co_await loadBannedMembers(_serverId);
    // The page may have been deleted during the wait, so `self` is tested before a member is
    // touched. A read that brings no list leaves the earlier `_banned` as it was, and without an
    // earlier one the section stays away.
    if (!self || !banned) co_return;
    _banned = *banned;
    rebuild();
}

void MobileServerMembers::rebuild() {
    clearPhoneLayout(_column);
    const auto& members = _sources.members->state();
    // The value is asked for first: an error shows its text only when there are no members to
    // draw.
    if (!members.value) {
        if (members.hasError()) {
            QLabel* failed = phoneLabel(QStringLiteral("Failed to load members"), TarvexTypography::body(),
                                        &TarvexTheme::danger, nullptr);
            failed->setAlignment(Qt::AlignCenter);
            _column->addWidget(failed);
        } else {
            _column->addWidget(new TarvexSpinner(24, 3), 0, Qt::AlignHCenter);
        }
        _column->addStretch(1);
        return;
    }
    const QString viewer = _sources.viewerRole();
    const QString self = _state.identityProvider().state().ownId();
    for (const auto& member : *members.value) _column->addWidget(memberRow(member, viewer, self));
    if (seesModerationLists(viewer)) {
        addMuted(*members.value);
        addBanned();
    }
    if (seesReports(viewer)) {
        auto* reports = new ServerReportsView(_state, _serverId);
        reports->setContentsMargins(16, 16, 16, 0);
        _column->addWidget(reports);
    }
    _column->addStretch(1);
}

bool MobileServerMembers::isSyncing(const QString& peerId) const {
    const auto& syncing = _state.syncingPeersProvider().state();
    const auto it = syncing.find(_serverId);
    return it != syncing.end() && it->second.contains(peerId);
}

// The avatar (its first frame) with the presence dot: syncing wins over online.
QWidget* MobileServerMembers::memberFace(const QString& peerId, const QString& shown, bool online,
                                         bool syncing) {
    auto* face = new QWidget();
    // The box is 2 px larger than the avatar, 38 against 36. The ring then sits at 38 - 14 = 24
    // and reaches 2 px past the avatar's right and lower edges.
    face->setFixedSize(kMemberAvatar + 2, kMemberAvatar + 2);
    TarvexAvatar::Options avatar;
    avatar.peerId = peerId;
    avatar.size = kMemberAvatar;
    avatar.name = shown;
    new TarvexAvatar(avatar, face);
    const QString label = syncing  ? QStringLiteral("Syncing")
                          : online ? QStringLiteral("Online")
                                   : QStringLiteral("Offline");
    auto* dot = new StatusDot(syncing  ? &TarvexTheme::warning
                              : online ? &TarvexTheme::success
                                       : &TarvexTheme::textSecondary,
                              8, syncing || online, label);
    dot->setObjectName(QStringLiteral("memberPresence"));
    auto* ring = new PresenceRing(dot, face);
    ring->move(face->width() - kPresenceRing, face->height() - kPresenceRing);
    return face;
}

QWidget* MobileServerMembers::memberRow(const wire::MemberFfi& member, const QString& viewer,
                                        const QString& self) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const QString peerId = q(member.peerId), role = q(member.role);
    const bool isSelf = peerId == self;
    // The user's own row counts as online whatever the provider says, so it is drawn at full
    // strength.
    const bool online = isSelf || _state.onlineIdentitiesProvider().isOnline(peerId);
    // The private nickname the user gave them, else their nickname in the server, else their name.
    const auto& privateNames = _state.localNicknameProvider().state();
    const auto named = privateNames.find(peerId);
    const QString nickname = q(member.nickname);
    // A private entry that is present but empty counts as none, and so does an empty server
    // nickname: with "" in private and "Fox" in the server, the row shows "Fox".
    const QString shown = named != privateNames.end() && !named->second.isEmpty() ? named->second
                          : !nickname.isEmpty()                                   ? nickname
                                                : _state.peerDirectory().displayNameFor(peerId);
    auto* face = new QWidget();
    auto* row = new QHBoxLayout(face);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(memberFace(peerId, shown, online, isSyncing(peerId)));
    auto* names = new QVBoxLayout();
    names->setSpacing(0);
    names->addWidget(phoneElidedLabel(shown, TarvexTypography::body(), &TarvexTheme::textPrimary));
    QLabel* roleText = phoneLabel(
        capitalisedRole(role), TarvexTypography::caption().withWeight(600),
        ThemeInk(ThemeInk::Pick([role](const TarvexTheme& t) { return roleLabelColor(role, t); })), nullptr);
    roleText->setObjectName(QStringLiteral("memberRole"));
    names->addWidget(roleText);
    row->addLayout(names, 1);
    const QString twitch = q(member.twitchUsername);
    if (!twitch.isEmpty()) {
        auto* glyph = new TarvexPressable(
            new TwitchGlyph(),
            {.onTap = [twitch] { QDesktopServices::openUrl(twitchChannelUrl(twitch)); },
             .cornerRadius = 6,
             .padding = QMargins(4, 4, 4, 4),
             .semanticLabel = QStringLiteral("Open ") + twitch + QStringLiteral(" on Twitch")});
        glyph->setObjectName(QStringLiteral("memberTwitch"));
        row->addWidget(glyph);
    }
    // One answer decides both ways into the action sheet, the options button and the long press,
    // so a member with nothing on offer has neither.
    const MemberActions offered = memberActionsFor(viewer, _sources.viewerMask(), role, isSelf);
    if (offered.any()) {
        auto* options =
            new TarvexPressable(new KitIconView(KitIcon::settings, &TarvexTheme::textSecondary, 18),
                                {.onTap = [this, peerId] { openActions(peerId); },
                                 .cornerRadius = 6,
                                 .padding = QMargins(6, 6, 6, 6),
                                 .semanticLabel = QStringLiteral("Member options")});
        options->setObjectName(QStringLiteral("memberOptions"));
        row->addWidget(options);
    }
    ShellNavigator* people = _people;
    const QString serverId = _serverId;
    // Without a navigator the function stays empty and a tap on the row has nothing to open. The
    // captures are copies and leave out the page itself.
    std::function<void()> openProfile;
    if (people)
        openProfile = [people, serverId, peerId, role] {
            ScreenRoute route =
                ScreenRoute::of(RouteKind::phoneProfile, ConversationKey::server(serverId), peerId);
            route.title = role;
            people->open(route);
        };
    auto* line = new TarvexPressable(
        face, {.onTap = std::move(openProfile),
               .onLongPress = offered.any() ? std::function<void()>([this, peerId] { openActions(peerId); })
                                            : std::function<void()>(),
               .cornerRadius = theme.radiusSm,
               .padding = QMargins(4, 6, 4, 6),
               .semanticLabel = shown});
    line->setObjectName(QStringLiteral("member:") + peerId);
    // Those not online are drawn at half strength; a change of presence fades.
    fadeTo(line, peerId, online ? 1.0 : 0.5);
    return line;
}

void MobileServerMembers::fadeTo(QWidget* row, const QString& peerId, double opacity) {
    const auto it = _shownOpacity.find(peerId);
    const double from = it == _shownOpacity.end() ? opacity : it->second;
    // The target is stored, not the value reached so far. A rebuild halfway from 1.0 to 0.5 finds
    // 0.5 already there, so that new row stands at 0.5 at once.
    _shownOpacity[peerId] = opacity;
    // A row that was and stays opaque gets no effect, which spares it the drawing through an
    // off-screen pixmap that a graphics effect brings.
    if (from == 1.0 && opacity == 1.0) return;
    auto* effect = new QGraphicsOpacityEffect(row);
    effect->setObjectName(QStringLiteral("memberFade"));
    effect->setOpacity(from);
    row->setGraphicsEffect(effect);
    // A row staying at 0.5 needs the effect but no animation, so this test comes after the effect
    // is set.
    if (from == opacity) return;
    // The animation is a child of the effect and the effect belongs to the row, so both go with
    // the row if a rebuild removes it mid-fade.
    auto* fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setDuration(kFadeMs);
    fade->setStartValue(from);
    fade->setEndValue(opacity);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// Takes the id alone and looks up the member, role and rights afresh, since they may have changed
// after the row was drawn. A member who has left, or one for whom nothing is offered any more,
// gets no sheet.
void MobileServerMembers::openActions(const QString& peerId) {
    const MemberList members = _sources.members->state().valueOr(MemberList{});
    const auto found = std::find_if(members.begin(), members.end(),
                                    [&](const wire::MemberFfi& m) { return q(m.peerId) == peerId; });
    if (found == members.end()) return;
    const QString viewer = _sources.viewerRole();
    const QString self = _state.identityProvider().state().ownId();
    const MemberActions offered =
        memberActionsFor(viewer, _sources.viewerMask(), q(found->role), peerId == self);
    if (!offered.any()) return;
    // The sheet and its dialogs use the member's display name, not the private nickname the row
    // may show; without one, the first 12 characters of the peer id stand in.
    const QString name = found->displayName.empty() ? peerId.left(12) : q(found->displayName);
    PhoneSheet* sheet = PhoneSheet::open(this, QStringLiteral("memberActionsSheet"));
    if (!sheet) return;
    sheet->addTitle(name, TarvexTypography::subheading(), &TarvexTheme::textPrimary);
    sheet->addRule();
    QPointer<MobileServerMembers> page(this);
    AppState* s = &_state;
    const QString serverId = _serverId;
    for (const QString& role : offered.roles)
        sheet->addAction(roleIcon(role), QStringLiteral("Set ") + capitalisedRole(role),
                         [page, s, name, role, peerId, serverId] {
                             if (page) showChangeRoleDialog(page, *s, name, role, peerId, serverId);
                         });
    if (offered.moderate) {
        // A rule already stands under the title, so a second one is added only when role entries
        // lie between.
        if (!offered.roles.isEmpty()) sheet->addRule();
        sheet->addAction(
            KitIcon::close, QStringLiteral("Kick"),
            [page, s, name, peerId, serverId] {
                if (page) showKickMemberDialog(page, *s, name, peerId, serverId);
            },
            true);
        sheet->addAction(KitIcon::microphoneOff, QStringLiteral("Mute"), [page, name, peerId] {
            if (page) page->openMuteSheet(name, peerId);
        });
        sheet->addAction(
            KitIcon::ban, QStringLiteral("Ban"),
            [page, s, name, peerId, serverId] {
                if (page) showBanMemberDialog(page, *s, name, peerId, serverId);
            },
            true);
    }
    sheet->present();
}

void MobileServerMembers::openMuteSheet(const QString& name, const QString& peerId) {
    PhoneSheet* sheet = PhoneSheet::open(this, QStringLiteral("muteSheet"));
    if (!sheet) return;
    sheet->addTitle(QStringLiteral("Mute ") + name, TarvexTypography::subheading(),
                    &TarvexTheme::textPrimary);
    sheet->addTitle(QStringLiteral("They won't be able to send messages in this server"),
                    TarvexTypography::caption(), &TarvexTheme::textSecondary);
    sheet->addRule();
    QPointer<MobileServerMembers> page(this);
    AppState* s = &_state;
    const QString serverId = _serverId;
    for (const MuteDuration& duration : kMuteDurations) {
        const QString label = QString::fromLatin1(duration.label);
        const std::int64_t seconds = duration.seconds;
        // An entry of 0 seconds gets the same closing flag as Kick and Ban in the member sheet.
        sheet->addAction(
            KitIcon::calendar, label,
            [page, s, name, seconds, label, peerId, serverId] {
                if (page) muteMemberFor(page, *s, name, seconds, label, peerId, serverId);
            },
            seconds == 0);
    }
    sheet->present();
}

// `expanded` points at one of the page's own flags, so it stays valid for as long as the header
// can be tapped. The header could not keep the state itself, as a tap replaces it with a new one.
QWidget* MobileServerMembers::sectionHeader(const QString& text, ThemeSlot slot, bool* expanded,
                                            const QString& name) {
    auto* face = new QWidget();
    auto* row = new QHBoxLayout(face);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const QColor colour = TarvexTheme::applicationTheme().*slot;
    row->addWidget(new KitIconView(*expanded ? KitIcon::chevronLeft : KitIcon::chevronRight, colour, 14));
    row->addWidget(phoneLabel(text, TarvexTypography::label().withWeight(600), slot, nullptr));
    row->addStretch(1);
    auto* header = new TarvexPressable(face, {.onTap =
                                                  [this, expanded] {
                                                      *expanded = !*expanded;
                                                      // The flag is turned first, as `rebuild` reads it to
                                                      // choose the arrow and to decide whether the rows
                                                      // are drawn.
                                                      rebuild();
                                                  },
                                              .cornerRadius = 6,
                                              .padding = QMargins(4, 8, 4, 8),
                                              .semanticLabel = text});
    header->setObjectName(name);
    return header;
}

void MobileServerMembers::addMuted(const MemberList& members) {
    const MutedList muted = _sources.muted->state().valueOr(MutedList{});
    // With no list yet or nobody muted, the header is left out as well. Otherwise it shows the
    // count, also while the section is closed.
    if (muted.empty()) return;
    _column->addSpacing(12);
    _column->addWidget(sectionHeader(QStringLiteral("Muted (%1)").arg(muted.size()), &TarvexTheme::warning,
                                     &_mutedExpanded, QStringLiteral("mutedHeader")));
    if (!_mutedExpanded) return;
    // One reading of the clock serves all rows, so their status texts refer to the same moment;
    // they do not advance until the next rebuild.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const auto& entry : muted) {
        const QString peerId = q(entry.peerId);
        auto* texts = new QWidget();
        auto* column = new QVBoxLayout(texts);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(phoneElidedLabel(mutedMemberName(members, peerId), TarvexTypography::body(),
                                           &TarvexTheme::textPrimary));
        column->addWidget(phoneLabel(mutedStatusText(entry, now), TarvexTypography::caption(),
                                     &TarvexTheme::warning, nullptr));
        auto* unmute = new TarvexButton(QStringLiteral("Unmute"), TarvexButtonVariant::ghost, [this, peerId] {
            startDetached(unmuteMemberFlow(QPointer<QWidget>(this), &_state, _serverId, peerId));
        });
        unmute->setCompact(true);
        unmute->setObjectName(QStringLiteral("unmute:") + peerId);
        auto* row = adminRow({texts, unmute});
        // The cast relies on `adminRow` using a `QHBoxLayout`. Item 0, the texts, takes the spare
        // width, which puts the button at the right end.
        static_cast<QHBoxLayout*>(row->layout())->setStretch(0, 1);
        _column->addWidget(row);
    }
}

void MobileServerMembers::addBanned() {
    // `_banned` is unset until a read has succeeded, so the optional is tested before the list.
    if (!_banned || _banned->isEmpty()) return;
    _column->addSpacing(12);
    _column->addWidget(sectionHeader(QStringLiteral("Banned (%1)").arg(_banned->size()), &TarvexTheme::danger,
                                     &_bannedExpanded, QStringLiteral("bannedHeader")));
    if (!_bannedExpanded) return;
    for (const QString& peerId : *_banned) {
        QLabel* id = phoneLabel(peerId.left(8) + QStringLiteral("..."), TarvexTypography::mono(),
                                &TarvexTheme::textSecondary, nullptr);
        auto* unban = new TarvexButton(QStringLiteral("Unban"), TarvexButtonVariant::ghost, [this, peerId] {
            QPointer<MobileServerMembers> self(this);
            // The lambda captures nothing and takes its data as parameters: those are copied into
            // the coroutine's frame, while captures would die with the temporary lambda at the end
            // of this statement, before a suspended task resumes.
            startDetached([](QPointer<MobileServerMembers> page, AppState* s, QString serverId,
                             QString peer) -> QCoro::Task<void> {
                const bool done = co_await unbanMemberFlow(QPointer<QWidget>(page.data()), s, serverId, peer);
                // No holder feeds `_banned`, so the list is read again, provided the page still
                // exists and the flow reported success.
                if (page && done) startDetached(page->readBanned());
            }(self, &_state, _serverId, peerId));
        });
        unban->setCompact(true);
        unban->setObjectName(QStringLiteral("unban:") + peerId);
        auto* row = adminRow({id, unban});
        static_cast<QHBoxLayout*>(row->layout())->setStretch(0, 1);
        _column->addWidget(row);
    }
}

}  // namespace tarvex

#include "moc_mobile_server_members.cpp"
