/*
 * Builds the profile card of one person and floats it over the window or hands over to the full
 * profile dialog. An opened route becomes card arguments and an anchor; the popup places the card
 * there and wraps the body, which reports back through its close and expand signals. The body
 * keeps no widgets in step by hand: a change in a watched state holder throws its content away and
 * builds it anew from current state. Callbacks can fire after the body is gone, so they hold it
 * through a QPointer and test it first.
 */
#include "ui/common/people/profile_card.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QUrl>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "bridge/api/twitch.h"
#include "app/models/role_hierarchy.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "app/services/showcase_board.h"
#include "ui/common/frame/dialog_parts.h"
#include "ui/components/discard_later.h"
#include "ui/components/flow_layout.h"
#include "ui/common/people/people_dialogs.h"
#include "ui/common/people/twitch_chip.h"
#include "theme/color_from_id.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/picture_binding.h"
#include "ui/chat/panes/peer_banner.h"
#include "ui/components/kit_icon.h"
#include "ui/components/status_dot.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_toast.h"
#include "ui/components/tarvex_tooltip.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/kit_icon_view.h"
#include "ui/routes/screen_registry.h"
#include "ui/settings/manage_member_dialog.h"
#include "ui/settings/server_settings_panel.h"
#include "ui/routes/shell_navigator.h"
#include "ui/components/tarvex_ui_scale.h"

namespace tarvex {

namespace {

// The 1 px rounded outline of a card's icon action, drawn over the pressable's fill.
class OutlinedBox : public QWidget {
  public:
    // Mouse events pass through to the pressable that holds this box; otherwise the box would take
    // the taps meant for the action.
    OutlinedBox(QColor color, double radius) : _color(color), _radius(radius) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(_color, 1));
        p.setBrush(Qt::NoBrush);
        // Qt centres a stroke on its path, so the half pixel inset keeps the 1 px line inside the
        // widget and on whole pixels.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _radius, _radius);
    }

  private:
    QColor _color;
    double _radius;
};

}  // namespace

namespace {

constexpr int kCardWidth = 300;
// The height assumed when choosing whether the card opens downward or upward. The card's real
// height enters later, when the top of an upward card is worked out.
constexpr int kFitHeight = 400;
constexpr int kMargin = 8;
// What the density changes.
struct Measures {
    // `below` is how far the avatar reaches under the banner, `strip` the header's height under
    // the banner. `strip` must exceed `below` or the header cuts the avatar off: compact 38
    // against 30 leaves 8 px free, full 68 against 48 leaves 20 px.
    int banner, avatar, below, side, strip;
    double name, small, dot, aboutTitle;
    int footerSpaceAbove, footerSpaceBelow;
};
// The values are matched to the fields by position, so a new field in Measures has to be added at
// the same place in both rows.
constexpr Measures kCompact{104, 64, 30, 12, 38, 15, 11, 7, 9, 8, 4};
constexpr Measures kFull{220, 110, 48, 16, 68, 22, 12, 8, 10, 16, 14};

QLabel* line(const QString& value, double size, const QColor& color, int weight = QFont::Normal) {
    return textLabel(value, size, color, weight);
}

// A round control on the banner: a white icon on black at 40 % opacity.
class RoundIconButton : public QWidget {
    Q_OBJECT
  public:
    // With tab focus the control can be reached from the keyboard, while a click does not move the
    // focus onto it.
    RoundIconButton(KitIcon icon, const QString& label, QWidget* parent) : QWidget(parent), _icon(icon) {
        setFixedSize(26, 26);
        setCursor(Qt::PointingHandCursor);
        setToolTip(label);
        setAccessibleName(label);
        setFocusPolicy(Qt::TabFocus);
    }

  signals:
    void pressed();

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 102));
        p.drawEllipse(rect());
        // The icon is centred: (26 - 13) / 2 = 6.5 px on either side. A change of the fixed size
        // needs this offset changed too.
        paintKitIcon(p, _icon, QRectF(6.5, 6.5, 13, 13), Qt::white);
    }
    // Acts on release, and just when the pointer is still over the control, so dragging off it
    // cancels the click.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit pressed();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) {
            emit pressed();
            return;
        }
        // The base class ignores the key and Qt then offers it to the parents. That is how Escape,
        // pressed while this control has the focus, still reaches the popup.
        QWidget::keyPressEvent(event);
    }

  private:
    KitIcon _icon;
};

// The banner across the card's width, the avatar reaching below it and the corner control.
QCoro::Task<void> resolveLinkedTwitch(QPointer<ProfileCardBody> card) {
    // The card may be destroyed while the name is being fetched, hence the QPointer test after the
    // await and not before it. A missing or empty name leaves the card as it was.
    try {
        auto asking = api::twitchGetUsername();
        const std::optional<std::string> name = co_await asking;
        if (card && name && !name->empty()) card->setLinkedTwitch(QString::fromStdString(*name));
    } catch (const std::exception&) {
        // Without the linked account the card shows no chip.
    }
}

// Lays its children out by hand because they overlap, which a box layout would not allow. The
// pointers are filled in after construction, and a null one is skipped, as for a card without a
// corner control or Twitch chip.
class HeaderBox : public QWidget {
  public:
    HeaderBox(int bannerHeight, int avatarSize, int below, int side, QWidget* parent)
        : QWidget(parent), _banner(bannerHeight), _avatar(avatarSize), _below(below), _side(side) {}

    void place(int width) {
        if (banner) banner->setGeometry(0, 0, width, _banner);
        // The avatar's lower edge lies `_below` px under the banner. Compact: 104 + 30 - 64 = 70
        // for the top and 134 for the bottom, in a header 142 px high.
        if (avatar) avatar->setGeometry(_side, _banner + _below - _avatar, _avatar, _avatar);
        // Right-aligned from the child's own width, so the child needs its size before this runs.
        // In a 300 px card the 26 px control starts at x = 268.
        if (corner) corner->move(width - 6 - corner->width(), 6);
        if (twitch) twitch->move(width - _side - twitch->width(), _banner + 6);
    }

    QWidget* banner = nullptr;
    QWidget* avatar = nullptr;
    QWidget* corner = nullptr;
    QWidget* twitch = nullptr;

  protected:
    // The full card's width is not fixed, so the right-aligned children have to be moved whenever
    // the width changes.
    void resizeEvent(QResizeEvent*) override { place(width()); }

  private:
    int _banner, _avatar, _below, _side;
};

// Runs a friend operation to its end and turns a failure into a toast. The task and the text are
// taken by value, so the coroutine owns them while it is suspended; a context that died meanwhile
// costs the toast, not the operation.
QCoro::Task<void> friendAction(QPointer<QWidget> context, QCoro::Task<void> operation, QString failure) {
    try {
        co_await operation;
    } catch (const std::exception&) {
        if (context) TarvexToast::show(context, failure, TarvexToastType::error);
    }
}

}  // namespace

// Works in window coordinates and returns the card's top left corner. `height` is the real height
// and matters just for a card that grows upward from its anchor.
QPoint profileCardPosition(const QSize& window, const QPoint& anchor, bool anchorBottom, int height) {
    const int w = window.width();
    const int h = window.height();
    int x = std::max(anchor.x(), kMargin);
    // Too far right, the card is pushed back to the right margin: in a 1000 px window an anchor at
    // x = 900 would end at 1200, so x becomes 1000 - 300 - 8 = 692.
    if (x + kCardWidth > w - kMargin) x = w - kCardWidth - kMargin;
    // The outer max keeps the limit from falling under kMargin in windows lower than 416 px;
    // std::clamp requires its lower bound not to exceed the upper one.
    const int limit = std::max(h - kFitHeight - kMargin, kMargin);
    // Clamps the distance of the card's bottom edge from the window's bottom, then subtracts the
    // height. In an 800 px window with the anchor at y = 500 and a 350 px card, the distance is
    // 300 and the top is 800 - 300 - 350 = 150.
    const auto upward = [&] { return h - std::clamp(h - anchor.y(), kMargin, limit) - height; };
    // An anchor at y = 300 in an 800 px window opens downward, since 300 + 400 stays within 792.
    // At y = 500 the assumed height no longer fits and the card turns upward.
    if (anchorBottom || anchor.y() + kFitHeight > h - kMargin) return {x, upward()};
    return {x, std::max(anchor.y(), kMargin)};
}

ProfileCardBody::ProfileCardBody(AppState& state, ShellNavigator& navigator, ProfileCardArgs args,
                                 QWidget* parent, bool expandable)
    : QWidget(parent), _state(state), _navigator(navigator), _args(std::move(args)), _expandable(expandable) {
    setObjectName(QStringLiteral("profileCard"));
    // The compact width is the one profileCardPosition reckons with. The full card gets its width
    // from its surroundings, so rebuild reads it from width().
    if (!_args.full) setFixedWidth(kCardWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    for (StateHolder* holder : std::initializer_list<StateHolder*>{
             &state.profileProvider(), &state.friendsProvider(), &state.blockedUsersProvider(),
             &state.verifiedPeersProvider(), &state.localNicknameProvider(),
             &state.onlineIdentitiesProvider()}) {
        // With `this` as the context object, Qt drops the connection when the card is destroyed,
        // so no rebuild can reach a dead card.
        connect(holder, &StateHolder::changed, this, [this] { rebuild(); });
    }
    if (_args.serverId && !_args.serverId->isEmpty()) {
        // Role, permissions and members of the server, watched just when the card was opened from
        // one. canManageMember takes exactly three entries as the sign that this has run, so a
        // fourth holder here needs its check changed too.
        _serverHolders = {state.myRoleProvider().watch(*_args.serverId),
                          state.myPermissionsProvider().watch(*_args.serverId),
                          state.serverMembersProvider().watch(*_args.serverId)};
        for (const auto& holder : _serverHolders)
            connect(holder.get(), &StateHolder::changed, this, [this] { rebuild(); });
    }
    // The reload runs detached. The card first shows the profile already held, if there is one,
    // and a later change in the profile provider rebuilds it.
    startDetached(state.profileProvider().reloadProfile(_args.peerId.toStdString()));
    // The linked account is asked for on the own card alone, which is recognised by peer id or by
    // identity. The empty test keeps an own id not yet known from matching an empty identity.
    const QString own = state.identityProvider().state().ownId();
    if (!own.isEmpty() && (_args.peerId == own || state.peerDirectory().identityOf(_args.peerId) == own))
        startDetached(resolveLinkedTwitch(QPointer<ProfileCardBody>(this)));
    // Comes last so the content is in place when the constructor returns, and the popup can
    // measure the card straight away.
    rebuild();
}

void ProfileCardBody::setLinkedTwitch(const QString& name) {
    // An unchanged name would rebuild the whole card for nothing.
    if (name == _linkedTwitch) return;
    _linkedTwitch = name;
    rebuild();
}

// Gathers the viewer's role, the viewer's permission mask and the person's role, and leaves the
// decision to profileCardCanManage. Unknown values fall to the weakest reading: a role becomes
// "member" and the mask 0.
bool ProfileCardBody::canManageMember() const {
    if (!_args.serverId || _args.serverId->isEmpty() || _serverHolders.size() != 3) return false;
    const QString viewer =
        _state.myRoleProvider().watch(*_args.serverId)->state().value.value_or(QStringLiteral("member"));
    const std::uint32_t mask = _state.myPermissionsProvider().watch(*_args.serverId)->state().valueOr(0);
    // The role given with the arguments wins. The member list is searched, by identity, just when
    // that one is empty, and it may not be loaded or may not hold the person; the target then
    // counts as "member".
    QString target = _args.role;
    if (target.isEmpty()) {
        const auto& members = _state.serverMembersProvider().watch(*_args.serverId)->state();
        const QString identity = _state.peerDirectory().identityOf(_args.peerId);
        if (members.value)
            if (const wire::MemberFfi* m = profileMemberRecord(*members.value, identity))
                target = QString::fromStdString(m->role);
    }
    return profileCardCanManage(viewer, mask, target.isEmpty() ? QStringLiteral("member") : target);
}

// Builds the complete new content first and swaps it in at the end. Scroll, focus or other state
// kept in the old widgets does not survive, so what must last belongs in the body's members, as
// the linked Twitch name does.
void ProfileCardBody::rebuild() {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const QString own = _state.identityProvider().state().ownId();
    const QString identity = _state.peerDirectory().identityOf(_args.peerId);
    // The own card counts as online whatever the presence list says, and leaves out the friend,
    // verified and blocked marks even if a record for the own identity exists.
    const bool isOwn = _args.peerId == own || identity == own;
    const UserProfile* profile = _state.profileProvider().find(_args.peerId.toStdString());
    const FriendInfo* friendRecord = _state.friendsProvider().state().find(identity);
    const bool online = isOwn || _state.onlineIdentitiesProvider().isOnline(identity);
    // A friend record also exists for other stages of a request, so its presence alone does not
    // make a friend; the status has to be "accepted".
    const bool isFriend = !isOwn && friendRecord && friendRecord->status == QStringLiteral("accepted");
    const bool verified = !isOwn && _state.verifiedPeersProvider().state().isVerified(identity);
    const bool blocked = !isOwn && _state.blockedUsersProvider().contains(identity);
    const std::optional<QString> local = _state.localNicknameProvider().nicknameOf(_args.peerId);
    const QString profileName = profile ? QString::fromStdString(profile->displayName) : QString();
    const QString shown = profileShownName(local, _args.nickname, profileName, _args.peerId);
    // Decides whether a second line shows the name behind a nickname. A local nickname takes
    // precedence over the one in the arguments: with "Sam" shown for the profile name "Samuel" the
    // line appears, and with "Samuel" shown for "Samuel" it does not.
    const bool nicknameInUse =
        shown != profileName && (local ? !local->isEmpty() : !_args.nickname.isEmpty());
    const Measures& m = _args.full ? kFull : kCompact;
    // The full card may have no useful width yet. The floor of 1 keeps the first placement valid,
    // and the header places its children again on resize.
    const int cardWidth = _args.full ? std::max(width(), 1) : kCardWidth;

    // A child of the card but not yet in its layout, so the old content stays in place while this
    // one is filled.
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The banner with the avatar reaching below it, and the expand or close control on it.
    auto* header = new HeaderBox(m.banner, m.avatar, m.below, m.side, content);
    header->setFixedHeight(m.banner + m.strip);
    header->banner = new PeerBanner(_state, _args.peerId, m.banner, header);
    TarvexAvatar* avatar = boundPeerAvatar(_state, _args.peerId, m.avatar, header, true);
    avatar->setObjectName(QStringLiteral("profileAvatar"));
    header->avatar = avatar;
    QPointer<ProfileCardBody> self(this);
    if (_args.full || _expandable) {
        // Copied so that the handler captures a plain bool and does not have to read the arguments
        // of a card that may be gone.
        const bool full = _args.full;
        auto* corner = new RoundIconButton(
            full ? KitIcon::close : KitIcon::chevronRight,
            full ? QStringLiteral("Close profile") : QStringLiteral("View full profile"), header);
        corner->setObjectName(full ? QStringLiteral("profileClose") : QStringLiteral("profileExpand"));
        connect(corner, &RoundIconButton::pressed, this, [self, full] {
            if (!self) return;
            if (full)
                emit self->closeRequested();
            else
                emit self->expandRequested();
        });
        header->corner = corner;
    }
    // The linked account for the own card, else the one the person's profile names.
    const QString twitch = profileTwitchName(
        {_linkedTwitch, profile ? QString::fromStdString(profile->twitchUsername) : QString()});
    // The chip is created before place() runs, as that call gives it its position under the
    // banner.
    if (!twitch.isEmpty()) header->twitch = new TwitchChip(twitch, !_args.full, header);
    // Called by hand because the new header has not been through a resize yet.
    header->place(cardWidth);
    // Siblings created later lie on top. The compact avatar covers y 70 to 134 and the chip starts
    // at y = 110, so a wide chip would otherwise be drawn over the avatar.
    avatar->raise();
    column->addWidget(header);

    auto* text = new QVBoxLayout();
    text->setContentsMargins(m.side, 0, m.side, 0);
    text->setSpacing(4);
    QLabel* name = line(shown, m.name, theme.textPrimary, QFont::Bold);
    name->setObjectName(QStringLiteral("profileName"));
    text->addWidget(name);
    if (nicknameInUse) {
        // Asks for the name again with both nicknames left out, which gives the name the card
        // would show without them.
        const QString fallback = profileShownName(std::nullopt, QString(), profileName, _args.peerId);
        text->addWidget(line(fallback, m.small, theme.textSecondary));
    }
    auto* presence = new QHBoxLayout();
    presence->setSpacing(4);
    const QColor presenceColor = online ? theme.success : theme.textSecondary;
    // The dot gets a pointer to a theme member and can look the colour up in the theme, while the
    // text beside it is given the colour value.
    presence->addWidget(new StatusDot(online ? &TarvexTheme::success : &TarvexTheme::textSecondary, m.dot,
                                      online, online ? QStringLiteral("Online") : QStringLiteral("Offline")));
    presence->addWidget(
        line(online ? QStringLiteral("Online") : QStringLiteral("Offline"), m.small, presenceColor));
    if (verified) {
        QLabel* mark = line(QStringLiteral("✓ Verified"), m.small, theme.success, QFont::DemiBold);
        mark->setObjectName(QStringLiteral("verifiedMark"));
        presence->addSpacing(8);
        presence->addWidget(mark);
    }
    if (isFriend) {
        presence->addSpacing(8);
        presence->addWidget(line(QStringLiteral("Friends"), m.small, theme.success, QFont::DemiBold));
    }
    if (blocked) {
        QLabel* mark = line(QStringLiteral("Blocked"), m.small, theme.danger, QFont::DemiBold);
        mark->setObjectName(QStringLiteral("blockedMark"));
        presence->addSpacing(8);
        presence->addWidget(mark);
    }
    presence->addStretch(1);
    text->addLayout(presence);
    if (profile && !profile->status.empty()) {
        QLabel* status = line(QString::fromStdString(profile->status), m.small, theme.textSecondary);
        // The compact card keeps the status on one unwrapped line. The full card wraps it and caps
        // it at two lines: with a line spacing of 15 px, at 30 px.
        status->setWordWrap(_args.full);
        if (_args.full)
            ZoomedMetrics::setMeasuredMaximumHeight(status, status->fontMetrics().lineSpacing() * 2);
        QFont italic = status->font();
        italic.setItalic(true);
        status->setFont(italic);
        text->addWidget(status);
    }
    // Taken from the arguments alone: a role that canManageMember finds in the member list does
    // not produce a chip.
    if (const std::optional<QString> role = profileRoleChip(_args.role)) {
        QLabel* chip = line(*role, 10, theme.accentText, QFont::DemiBold);
        chip->setContentsMargins(6, 2, 6, 2);
        text->addSpacing(4);
        text->addWidget(chip, 0, Qt::AlignLeft);
    }
    text->addSpacing(6);
    // Created without a parent; the layout hands it to the content widget, which then owns it.
    auto* rule = new QWidget();
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette rulePalette = rule->palette();
    rulePalette.setColor(QPalette::Window, theme.border);
    rule->setPalette(rulePalette);
    text->addWidget(rule);
    if (profile && !profile->about.empty()) {
        text->addSpacing(6);
        text->addWidget(line(QStringLiteral("ABOUT ME"), m.aboutTitle, theme.textSecondary, QFont::Bold));
        QLabel* about =
            line(QString::fromStdString(profile->about), _args.full ? 13 : 11, theme.textSecondary);
        about->setWordWrap(true);
        // Keeps a long text from stretching the compact card beyond four lines. The full card
        // shows the text at its whole length.
        if (!_args.full)
            ZoomedMetrics::setMeasuredMaximumHeight(about, about->fontMetrics().lineSpacing() * 4);
        about->setObjectName(QStringLiteral("profileAbout"));
        text->addWidget(about);
    }
    // The compact card leads to the full profile, where the showcase shows.
    if (!_args.full && _expandable && profile && !ShowcaseBoard::decode(profile->showcaseBoard).isEmpty()) {
        text->addSpacing(8);
        auto* link = new TarvexButton(QStringLiteral("View showcase"), TarvexButtonVariant::ghost, [self] {
            if (self) emit self->expandRequested();
        });
        link->setCompact(true);
        link->setObjectName(QStringLiteral("viewShowcase"));
        text->addWidget(link, 0, Qt::AlignHCenter);
    }
    text->addSpacing(8);
    text->addWidget(buildActions(isOwn, identity));
    column->addLayout(text);

    // The peer id, copied whole whatever part of it shows.
    auto* footer = new TarvexButton(profileFooterId(_args.peerId, _args.full), TarvexButtonVariant::ghost);
    footer->setIcon(KitIcon::copy);
    footer->setCompact(true);
    footer->setObjectName(QStringLiteral("profilePeerId"));
    const QString fullId = _args.peerId;
    // The id is captured by value, so copying works without the card; the toast needs the card to
    // show over and is left out once it is gone.
    footer->setOnPress([self, fullId] {
        QApplication::clipboard()->setText(fullId);
        if (self) TarvexToast::show(self, QStringLiteral("Peer ID copied"), TarvexToastType::success, 1000);
    });
    column->addSpacing(m.footerSpaceAbove);
    column->addWidget(footer, 0, Qt::AlignHCenter);
    column->addSpacing(m.footerSpaceBelow);

    // The old content is discarded later, not deleted on the spot, because a rebuild can be set
    // off from a handler of one of its own buttons, such as Unblock changing the blocked set.
    if (_content) discardLater(_content);
    _content = content;
    layout()->addWidget(content);
    // A layout leaves hidden widgets out of its size, and a new child of a visible parent starts
    // hidden. Without this call before adjustSize the card would be measured without its content.
    content->show();
    adjustSize();
    // The surrounding widget has to take up the new height too, or it would keep the size of the
    // previous content.
    if (parentWidget()) parentWidget()->adjustSize();
}

// Returns a widget without a parent, which the caller's layout adopts. The own card gets edit
// buttons and returns early; another person's card gets one wide friend button above a row of icon
// actions.
QWidget* ProfileCardBody::buildActions(bool own, const QString& identity) {
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Plain pointers, captured by value in the handlers, so the state and the navigator have to
    // outlive the card and its buttons.
    AppState* s = &_state;
    ShellNavigator* nav = &_navigator;
    QPointer<ProfileCardBody> self(this);
    // Opening a dialog closes the card first, so the dialog opens from the window.
    const auto fromWindow = [self](std::function<void(QWidget*)> open) {
        return closeThenOpen(self, std::move(open));
    };
    if (own) {
        auto* edit =
            new TarvexButton(QStringLiteral("Edit Profile"), TarvexButtonVariant::outline, [self, nav] {
                // The close request goes out before the settings open, so the popup is already
                // hidden when the new screen comes up.
                if (!self) return;
                emit self->closeRequested();
                nav->open(ScreenRoute::of(RouteKind::settings, {}, QStringLiteral("profile")));
            });
        edit->setIcon(KitIcon::pencil);
        edit->setCompact(true);
        edit->setObjectName(QStringLiteral("editProfile"));
        // The compact card offers the one button across its width and stops here; the showcase
        // editor is reached from the full card.
        if (!_args.full) {
            edit->setExpand(true);
            column->addWidget(edit);
            return box;
        }
        // The full card stays open beneath the editor, so the saved showcase shows beside it.
        auto* showcase = new TarvexButton(QStringLiteral("Edit Showcase"), TarvexButtonVariant::ghost,
                                          [nav] { nav->open(ScreenRoute::of(RouteKind::showcaseEditor)); });
        showcase->setIcon(KitIcon::grid);
        showcase->setCompact(true);
        showcase->setObjectName(QStringLiteral("editShowcase"));
        auto* pair = new QWidget();
        // A flow layout lets the second button wrap onto a new line when the two do not fit side
        // by side.
        auto* row = new FlowLayout(pair, 8, 4);
        row->addWidget(showcase);
        row->addWidget(edit);
        column->addWidget(pair);
        return box;
    }
    const FriendInfo* record = _state.friendsProvider().state().find(identity);
    TarvexButton* main = nullptr;
    // Picks one of four offers from the friend record, which is null for a person without one. The
    // else branch at the end takes whatever is neither message, add nor accept, and shows it as a
    // request already sent.
    const ProfileFriendAction offer = profileFriendAction(record);
    if (offer == ProfileFriendAction::message) {
        main =
            new TarvexButton(QStringLiteral("Message"), TarvexButtonVariant::filled, [self, nav, identity] {
                if (!self) return;
                // The conversation is keyed by identity, not by the peer id the card was opened
                // with.
                nav->open(ScreenRoute::of(RouteKind::conversation, ConversationKey::direct(identity)));
                emit self->closeRequested();
            });
        main->setObjectName(QStringLiteral("profileMessage"));
    } else if (offer == ProfileFriendAction::addFriend) {
        main =
            new TarvexButton(QStringLiteral("Add Friend"), TarvexButtonVariant::outline, [self, s, identity] {
                // The QPointer is rewrapped because friendAction takes a plain widget as context.
                // If the card is gone the context is null: the request still runs and just the
                // error toast is lost. Once the friends provider changes, a rebuild replaces this
                // button.
                startDetached(friendAction(QPointer<QWidget>(self.data()),
                                           s->friendsProvider().sendRequest(identity),
                                           QStringLiteral("Could not send request")));
            });
        main->setObjectName(QStringLiteral("profileAddFriend"));
    } else if (offer == ProfileFriendAction::acceptRequest) {
        main = new TarvexButton(QStringLiteral("Accept Request"), TarvexButtonVariant::filled,
                                [self, s, identity] {
                                    startDetached(friendAction(QPointer<QWidget>(self.data()),
                                                               s->friendsProvider().acceptRequest(identity),
                                                               QStringLiteral("Could not accept request")));
                                });
        main->setIcon(KitIcon::check);
        main->setObjectName(QStringLiteral("profileAcceptFriend"));
    } else {
        // Built without a press handler: it tells the state of the request and does nothing when
        // pressed.
        main = new TarvexButton(QStringLiteral("Request Sent"), TarvexButtonVariant::ghost);
        main->setObjectName(QStringLiteral("profileRequestSent"));
    }
    // `main` is set in each of the four branches, so it is not null here. A new offer must keep to
    // that.
    main->setExpand(true);
    main->setCompact(true);
    column->addWidget(main);

    const std::optional<QString> local = _state.localNicknameProvider().nicknameOf(_args.peerId);
    const bool verified = _state.verifiedPeersProvider().state().isVerified(identity);
    const bool blocked = _state.blockedUsersProvider().contains(identity);
    // The nickname is stored under the peer id as given, while verifying, managing, blocking and
    // reporting go by identity. Swapping the two would act on a different key.
    const QString peerId = _args.peerId;
    const QString name = _state.peerDirectory().displayNameFor(peerId);
    // A row of icon actions of equal width, each named by its tooltip and accessible label.
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const bool full = _args.full;
    auto* row = new QHBoxLayout();
    row->setSpacing(full ? 8 : 4);
    // Appends one icon action to the row. It holds the theme by reference, which works because it
    // is called just within this function; what outlives the call is moved or copied into the
    // pressable.
    const auto action = [row, full, &theme](const QString& label, const QString& objectName,
                                            std::function<void()> run, KitIcon icon,
                                            std::optional<QColor> color = std::nullopt) {
        // A colour passed in is fixed until the next rebuild, while the default ink names a theme
        // member and so is looked up in the theme.
        auto* glyph = new KitIconView(
            icon, color ? ThemeInk::fixed(*color) : ThemeInk(&TarvexTheme::textSecondary), full ? 15 : 14);
        auto* content = new OutlinedBox(theme.border, theme.radiusSm);
        auto* centre = new QHBoxLayout(content);
        centre->setContentsMargins(0, 0, 0, 0);
        centre->addWidget(glyph, 0, Qt::AlignCenter);
        auto* pressable = new TarvexPressable(
            content, {.onTap = std::move(run), .cornerRadius = theme.radiusSm, .semanticLabel = label});
        pressable->setObjectName(objectName);
        pressable->setFixedHeight(full ? 34 : 30);
        pressable->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        new TarvexTooltip(pressable, label);
        // The equal stretch shares the width out evenly. The compact row has 300 - 2 * 12 = 276
        // px: four actions get (276 - 3 * 4) / 4 = 66 px each, and with Manage member as the fifth
        // it is (276 - 4 * 4) / 5 = 52 px.
        row->addWidget(pressable, 1);
    };
    // Tests whether a nickname is stored, not whether it has text. The dialog starts from the copy
    // captured here, the value at the time of this rebuild.
    if (local) {
        action(QStringLiteral("Edit nickname"), QStringLiteral("profileNickname"),
               fromWindow([s, peerId, local](QWidget* w) { showLocalNicknameDialog(w, *s, peerId, *local); }),
               KitIcon::pencil);
    } else {
        action(QStringLiteral("Set nickname"), QStringLiteral("profileNickname"),
               fromWindow([s, peerId](QWidget* w) { showLocalNicknameDialog(w, *s, peerId, QString()); }),
               KitIcon::tag);
    }
    // One handler serves both states, since the same dialog shows the safety number and sets the
    // mark; label, icon and colour are what differ.
    const auto verify = fromWindow([s, identity](QWidget* w) { showVerifyContactDialog(w, *s, identity); });
    if (verified)
        action(QStringLiteral("Verified: view safety number"), QStringLiteral("profileVerify"), verify,
               KitIcon::shieldCheck, theme.success);
    else
        action(QStringLiteral("Verify contact"), QStringLiteral("profileVerify"), verify, KitIcon::shield);
    if (canManageMember()) {
        // The optional can be dereferenced here because canManageMember returns false without a
        // server id.
        const QString serverId = *_args.serverId;
        action(QStringLiteral("Manage member"), QStringLiteral("profileManage"),
               fromWindow([s, identity, serverId](QWidget* w) {
                   showManageMemberDialog(w, *s, identity, serverId);
               }),
               KitIcon::userSettings);
    }
    if (blocked) {
        action(
            QStringLiteral("Unblock"), QStringLiteral("profileUnblock"),
            [self, s, identity] {
                // Unblocking asks for no confirmation, so it runs with the card left open and uses
                // it for a failure toast. Blocking goes through a dialog and therefore closes the
                // card first.
                if (self) unblockUser(self, *s, identity);
            },
            KitIcon::ban, theme.danger);
    } else {
        action(QStringLiteral("Block"), QStringLiteral("profileBlock"),
               fromWindow([s, identity, name](QWidget* w) { confirmAndBlockUser(w, *s, name, identity); }),
               KitIcon::ban, theme.danger);
    }
    // Offered for another person in every state, blocked or not, and kept last in the row.
    action(QStringLiteral("Report"), QStringLiteral("profileReport"),
           fromWindow([identity, name](QWidget* w) { showReportUserDialog(w, name, identity); }),
           KitIcon::flag, theme.danger);
    column->addLayout(row);
    return box;
}

namespace {

// The floating card: a layer over the whole window that closes the card on a click outside it
// or on Escape, and the card at its place.
class ProfileCardPopup : public QWidget {
    Q_OBJECT

  public:
    // A child of the window laid over its whole area, so its own coordinates are the window's and
    // the anchor can be used as it is. The arguments are copied into the body, as the expand
    // handler needs them again.
    ProfileCardPopup(AppState& state, ShellNavigator& navigator, QWidget* window, QPoint anchor,
                     bool anchorBottom, ProfileCardArgs args)
        : QWidget(window), _anchor(anchor), _anchorBottom(anchorBottom) {
        setObjectName(QStringLiteral("profileCardPopup"));
        setGeometry(window->rect());
        _card = new QWidget(this);
        auto* column = new QVBoxLayout(_card);
        column->setContentsMargins(0, 0, 0, 0);
        _body = new ProfileCardBody(state, navigator, args, _card, true);
        column->addWidget(_body);
        connect(_body, &ProfileCardBody::closeRequested, this, [this] { dismiss(); });
        // The full profile replaces the popup, which goes at once.
        AppState* s = &state;
        ShellNavigator* nav = &navigator;
        QPointer<QWidget> root(window);
        // The popup is dismissed first so the dialog does not open above a card still showing. The
        // window is held by a QPointer because it, not the popup, carries the dialog.
        connect(_body, &ProfileCardBody::expandRequested, this, [this, s, nav, root, args] {
            dismiss();
            if (root) showProfileDialog(*s, *nav, root, args);
        });
        // The popup is in no layout and would keep its old size when the window changes, so it
        // watches the window's resize events.
        window->installEventFilter(this);
        setFocusPolicy(Qt::StrongFocus);
        show();
        raise();
        // Without the focus, key presses would go to the widget that had it before, and Escape
        // would not close the card.
        setFocus();
        place();
    }

    // Reached from an outside click, Escape, the body's signals and the opening of another card,
    // so a second call has to do nothing. The popup hides at once but is discarded later, because
    // the call may come from a handler of one of its own children.
    void dismiss() {
        if (_closing) return;
        _closing = true;
        hide();
        discardLater(this);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(_card->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
        // Six translucent layers, widest first, add up to a shadow that darkens towards the card.
        // All are moved down 8 px: the layer for i = 6 starts 2 px below the card's top and ends
        // 14 px below its bottom.
        for (int i = 6; i > 0; --i) {
            QColor shadow(0, 0, 0, 14);
            p.setPen(Qt::NoPen);
            p.setBrush(shadow);
            p.drawRoundedRect(card.adjusted(-i, -i + 8, i, i + 8), theme.radiusLg + i, theme.radiusLg + i);
        }
        // Painted over the shadow on the popup itself, beneath the card widget. The slight
        // transparency lets a little of what lies behind show through.
        QColor fill = theme.surface;
        fill.setAlphaF(0.96);
        QColor border = theme.accent;
        border.setAlphaF(0.15);
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        p.drawRoundedRect(card, theme.radiusLg, theme.radiusLg);
    }
    void mousePressEvent(QMouseEvent* event) override {
        // A press on the card that no child accepted also arrives here and is left without effect.
        // The press that closes the card is used up, so it does not reach the widget under it.
        if (!_card->geometry().contains(event->position().toPoint())) dismiss();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            dismiss();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            // The popup has to take the new size before place() runs, since the position is worked
            // out from the popup's own size.
            setGeometry(parentWidget()->rect());
            place();
        }
        if (event->type() == QEvent::LayoutRequest && watched == _card) place();
        // The base class result lets the event go on, so the window still handles its own resize.
        return QWidget::eventFilter(watched, event);
    }

  private:
    void place() {
        // Settles the card's layout first so the size hint read next reflects the current content.
        // The width is the fixed one; just the height comes from the hint.
        _card->adjustSize();
        const QSize size(kCardWidth, _card->sizeHint().height());
        _card->setGeometry(
            QRect(profileCardPosition(this->size(), _anchor, _anchorBottom, size.height()), size));
        // The frame and shadow are painted by the popup and not by the card, so moving the card
        // needs the whole layer repainted.
        update();
    }

    QPoint _anchor;
    bool _anchorBottom;
    bool _closing = false;
    QWidget* _card;
    ProfileCardBody* _body;
};

void openProfileCard(const ScreenRoute& route, ScreenContext& context, QWidget* over) {
    // A route without a target names no person, and without a widget there is no window to open
    // over; both end here quietly.
    if (!over || route.target.isEmpty()) return;
    QWidget* window = over->window();
    // Route anchors are in screen coordinates. A route without one opens at the mouse pointer.
    const QPoint at = window->mapFromGlobal(route.anchor.value_or(QCursor::pos()));
    ProfileCardArgs args{route.target, route.title, QString(), route.conversation.serverId};
    // The user's chosen card style can skip the popup; the full profile is a dialog and needs no
    // anchor.
    if (context.state.profileCardStyleProvider().state() == ProfileCardStyle::expanded) {
        showProfileDialog(context.state, context.navigator, window, std::move(args));
        return;
    }
    // Opened from the bottom of the window (the user bar), the card grows upward.
    const bool fromBottom = at.y() > window->height() - 120;
    showProfileCardPopup(context.state, context.navigator, window, at, fromBottom, std::move(args));
}

}  // namespace

QWidget* showProfileCardPopup(AppState& state, ShellNavigator& navigator, QWidget* over, const QPoint& anchor,
                              bool anchorBottom, ProfileCardArgs args) {
    QWidget* window = over->window();
    // Keeps one card per window. Popups are direct children of the window, so the search need not
    // go deeper. One already dismissed but not yet destroyed may be found again, which its closing
    // flag makes harmless.
    for (auto* open : window->findChildren<ProfileCardPopup*>(QString(), Qt::FindDirectChildrenOnly))
        open->dismiss();
    // The window owns the popup as its parent, and the popup disposes of itself on dismissal, so a
    // caller that keeps the pointer should hold it in a QPointer.
    return new ProfileCardPopup(state, navigator, window, anchor, anchorBottom, std::move(args));
}

void registerProfileCard(ScreenRegistry& registry) {
    // openProfileCard is local to its namespace block, so this entry is how a peerCard route gets
    // to it.
    registry.addOpener(RouteKind::peerCard, &openProfileCard);
}

}  // namespace tarvex

#include "profile_card.moc"

#include "moc_profile_card.cpp"
