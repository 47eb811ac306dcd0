/*
 * Shows one peer's profile in a bottom sheet and keeps it current while it is open.
 * PhoneProfileView listens to the state holders it reads and, at each change, builds its whole
 * content anew and swaps out the old one, so a value is not updated in place. ProfileSheetFit
 * watches the view for layout changes and sets the scroll area's height to match. As widgets are
 * replaced this way, button handlers capture copies and guarded pointers instead of this.
 * showMobileProfileSheet puts the parts together, and registerMobileProfileSheet makes routes lead
 * to it.
 */
#include "ui/phone/mobile_profile_sheet.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include "app/detached_task.h"
#include "app/providers/app_state.h"
#include "app/services/showcase_board.h"
#include "ui/common/people/member_list.h"
#include "ui/common/people/people_dialogs.h"
#include "ui/common/people/profile_card.h"
#include "ui/common/people/profile_rules.h"
#include "ui/common/people/profile_showcase.h"
#include "ui/common/people/showcase_source.h"
#include "ui/common/people/twitch_chip.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "theme/theme_ink.h"
#include "ui/chat/panes/peer_banner.h"
#include "ui/components/discard_later.h"
#include "ui/components/flow_layout.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/picture_binding.h"
#include "ui/components/short_peer_id_suffix.h"
#include "ui/components/status_dot.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_toast.h"
#include "ui/components/tarvex_ui_scale.h"
#include "ui/phone/mobile_shell.h"
#include "ui/phone/phone_parts.h"
#include "ui/phone/phone_sheet.h"
#include "ui/phone/phone_sheet_drag.h"
#include "ui/routes/screen_registry.h"
#include "ui/routes/shell_navigator.h"

namespace tarvex {

namespace {

// The header's geometry follows from these three: the head is 180 + 36 + 3 = 219 high and the
// framed avatar 78, so the frame starts at 141 and its centre lies on the banner's lower edge at
// 180.
constexpr int kProfileBannerHeight = 180;
constexpr int kProfileAvatarSize = 72;
constexpr int kProfileAvatarRing = 3;

// Keeps the scroll area as tall as the profile, at most 90 % of the window; a taller one scrolls.
// The profile rebuilds as its holders change, and the height follows.
class ProfileSheetFit : public QObject {
  public:
    ProfileSheetFit(QScrollArea* scroll, QWidget* view, QWidget* window)
        : QObject(view), _scroll(scroll), _view(view), _window(window) {
        view->installEventFilter(this);
        fit();
    }
    void fit() {
        // For a window 800 high the limit is 720 - 32 = 688; without a window it is 600. The
        // height stays at 1 or more even when the view has no valid size hint yet.
        const int cap = _window ? _window->height() * 9 / 10 - 32 : 600;
        _scroll->setFixedHeight(std::max(1, std::min(_view->sizeHint().height(), cap)));
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Qt sends LayoutRequest to a widget when its layout has to be worked out again, which is
        // how a rebuild is noticed. Returning false lets the view handle the event as well.
        if (watched == _view && event->type() == QEvent::LayoutRequest) fit();
        return false;
    }

  private:
    QScrollArea* _scroll;
    QWidget* _view;
    QPointer<QWidget> _window;
};

// The avatar in a frame of the surface colour, reaching over the banner's lower edge.
class AvatarRing : public QWidget {
  public:
    explicit AvatarRing(QWidget* parent) : QWidget(parent) {
        setFixedSize(kProfileAvatarSize + 2 * kProfileAvatarRing,
                     kProfileAvatarSize + 2 * kProfileAvatarRing);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const TarvexTheme& theme = TarvexTheme::of(this);
        p.setBrush(theme.surface);
        // The theme's corner radius, scaled, plus the ring's width, so that the frame's curve runs
        // parallel to a corner of that radius inside it.
        const double radius = KitScale::px(theme.radiusMd) + kProfileAvatarRing;
        p.drawRoundedRect(QRectF(rect()), radius, radius);
    }
};

// The banner over the full width with the avatar centred on its lower edge, half over it.
class ProfileHead : public QWidget {
  public:
    explicit ProfileHead(QWidget* parent) : QWidget(parent) {
        setFixedHeight(kProfileBannerHeight + kProfileAvatarSize / 2 + kProfileAvatarRing);
    }
    // Both pointers are set by rebuild after construction, and resizeEvent passes over one that is
    // still null. The widgets are children of the head, which owns them.
    QWidget* banner = nullptr;
    QWidget* ring = nullptr;

  protected:
    void resizeEvent(QResizeEvent*) override {
        if (banner) banner->setGeometry(0, 0, width(), kProfileBannerHeight);
        if (ring) {
            ring->move((width() - ring->width()) / 2, height() - ring->height());
            ring->raise();
        }
    }
};

// A chip of one text in a theme ink, on the ink at 15 % with an optional border of it at 30 %; the
// ink is worked out from the theme in force each time it paints.
class TintChip : public QLabel {
  public:
    TintChip(const QString& text, ThemeInk ink, bool border, const TextStyle& style, QWidget* parent)
        : QLabel(text, parent), _border(border) {
        setFont(style.font());
        setThemeInk(this, ink);
        setContentsMargins(8, 2, 8, 2);
    }
    QColor color() const { return palette().color(QPalette::WindowText); }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = color();
        QColor fill = ink;
        // The share is multiplied by the ink's own opacity: an ink at 0.5 gives a fill of 0.075,
        // not 0.15.
        fill.setAlphaF(0.15f * ink.alphaF());
        QColor edge = ink;
        edge.setAlphaF(0.3f * ink.alphaF());
        p.setPen(_border ? QPen(edge, 1) : Qt::NoPen);
        p.setBrush(fill);
        const double r = TarvexTheme::of(this).radiusSm;
        // Half a pixel inwards puts the 1 pixel border on whole pixels; on the edge itself half of
        // it would be cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
        // The base class opens a painter of its own on this widget, and two may not be active on
        // it at once.
        p.end();
        QLabel::paintEvent(event);
    }

  private:
    bool _border;
};

// Awaits a friend operation and reports its end as a toast. The arguments are taken by value
// because the caller may have returned when the coroutine resumes, and the view is a guarded
// pointer because the sheet may be closed by then; in that case the result goes unreported.
QCoro::Task<void> phoneFriendAction(QPointer<QWidget> view, QCoro::Task<void> operation, QString done,
                                    QString failure) {
    try {
        co_await operation;
        if (view && view->isVisible()) TarvexToast::show(view, done, TarvexToastType::success);
    } catch (const std::exception&) {
        if (view && view->isVisible()) TarvexToast::show(view, failure, TarvexToastType::error);
    }
}

}  // namespace

// The parameter peerId has been moved from when the showcase source is made, so that gets the
// member _peerId. Members are initialised in the order the class declares them, which means
// _peerId must be declared before _showcase.
PhoneProfileView::PhoneProfileView(AppState& state, ShellNavigator& navigator, QString peerId, QString role,
                                   std::optional<QString> serverId, QWidget* parent)
    : QWidget(parent),
      _state(state),
      _navigator(navigator),
      _peerId(std::move(peerId)),
      _role(std::move(role)),
      _serverId(std::move(serverId)),
      _showcase(new ShowcaseSource(state, _peerId, this)) {
    setObjectName(QStringLiteral("phoneProfile"));
    // The board itself is read from the profile at each rebuild; its media come later.
    connect(_showcase, &ShowcaseSource::assetsChanged, this, [this] { rebuild(); });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Each of these holders is read in rebuild or in buildActions. A holder read there without
    // being connected here would leave the sheet showing an old value.
    for (StateHolder* holder : std::initializer_list<StateHolder*>{
             &state.profileProvider(), &state.friendsProvider(), &state.blockedUsersProvider(),
             &state.verifiedPeersProvider(), &state.localNicknameProvider(),
             &state.onlineIdentitiesProvider(), &state.identityProvider()})
        connect(holder, &StateHolder::changed, this, [this] { rebuild(); });
    if (_serverId && !_serverId->isEmpty()) {
        // An absent or empty server id leaves _members null, and the profile then shows no labels
        // and no role beyond the one passed in.
        _members = state.serverMembersProvider().watch(*_serverId);
        connect(_members.get(), &StateHolder::changed, this, [this] { rebuild(); });
    }
    // The reload runs on its own while rebuild draws at once from what is already known; a later
    // change of the profile comes in through the connection above.
    startDetached(state.profileProvider().reloadProfile(_peerId.toStdString()));
    rebuild();
}

// Null outside a server, while the list has no value yet, or when no record is found. The search
// goes by identity, not by peer id. rebuild asks for the record each time and does not store it,
// so a replaced list leaves no stale pointer behind.
const wire::MemberFfi* PhoneProfileView::memberRecord() const {
    if (!_members || !_serverId) return nullptr;
    const auto& list = _state.serverMembersProvider().watch(*_serverId)->state();
    if (!list.value) return nullptr;
    return profileMemberRecord(*list.value, _state.peerDirectory().identityOf(_peerId));
}

QStringList PhoneProfileView::labelNames() const {
    QStringList names;
    for (const TintChip* chip : findChildren<TintChip*>(QStringLiteral("profileLabel")))
        names << chip->text();
    return names;
}

// Two labels of the same name give the colour of the first chip found; an unknown name gives an
// invalid QColor.
QColor PhoneProfileView::labelColor(const QString& name) const {
    for (const TintChip* chip : findChildren<TintChip*>(QStringLiteral("profileLabel")))
        if (chip->text() == name) return chip->color();
    return {};
}

void PhoneProfileView::rebuild() {
    const QString own = _state.identityProvider().state().ownId();
    const QString identity = _state.peerDirectory().identityOf(_peerId);
    // The peer id may be the own id itself or one that the directory maps to it, so both are
    // compared. The check for an empty own id keeps an identity that is not known yet from
    // matching an empty peer id.
    const bool isOwn = !own.isEmpty() && (_peerId == own || identity == own);
    const UserProfile* profile = _state.profileProvider().find(_peerId.toStdString());
    const bool online = isOwn || _state.onlineIdentitiesProvider().isOnline(identity);
    const std::optional<QString> local = _state.localNicknameProvider().nicknameOf(_peerId);
    const QString profileName = profile ? QString::fromStdString(profile->displayName) : QString();
    const QString shown = profileShownName(local, QString(), profileName, _peerId);
    const wire::MemberFfi* member = memberRecord();
    // A role handed in by the caller wins; otherwise the server's member record supplies it, and
    // without either it is empty.
    const QString role = !_role.isEmpty() ? _role : member ? QString::fromStdString(member->role) : QString();

    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The banner over the full width, and the avatar centred on its lower edge.
    auto* head = new ProfileHead(content);
    head->banner = new PeerBanner(_state, _peerId, kProfileBannerHeight, head);
    head->banner->setObjectName(QStringLiteral("profileBanner"));
    head->ring = new AvatarRing(head);
    head->ring->setObjectName(QStringLiteral("profileAvatar"));
    TarvexAvatar* avatar = boundPeerAvatar(_state, _peerId, kProfileAvatarSize, head->ring, false);
    avatar->move(kProfileAvatarRing, kProfileAvatarRing);
    column->addWidget(head);

    auto* text = new QVBoxLayout();
    text->setContentsMargins(16, 8, 16, 0);
    text->setSpacing(6);
    const auto centred = [text](QWidget* widget) { text->addWidget(widget, 0, Qt::AlignHCenter); };
    QLabel* name = phoneLabel(shown, TarvexTypography::heading(), &TarvexTheme::textPrimary, content);
    name->setObjectName(QStringLiteral("profileName"));
    centred(name);
    // With a local nickname as the heading, a second line gives the name without it: the same
    // function is called with no nickname, so it goes by the profile's name and the peer id.
    if (local && !local->isEmpty()) {
        QLabel* second = phoneLabel(profileShownName(std::nullopt, QString(), profileName, _peerId),
                                    TarvexTypography::bodySmall(), &TarvexTheme::textSecondary, content);
        second->setObjectName(QStringLiteral("profileNameLine"));
        centred(second);
    }
    auto* presenceBox = new QWidget(content);
    auto* presence = new QHBoxLayout(presenceBox);
    presence->setContentsMargins(0, 0, 0, 0);
    presence->setSpacing(6);
    const QString presenceText = online ? QStringLiteral("Online") : QStringLiteral("Offline");
    presence->addWidget(new StatusDot(online ? &TarvexTheme::success : &TarvexTheme::textSecondary, 8, online,
                                      presenceText, presenceBox));
    presence->addWidget(phoneLabel(presenceText, TarvexTypography::bodySmall(),
                                   online ? &TarvexTheme::success : &TarvexTheme::textSecondary,
                                   presenceBox));
    centred(presenceBox);
    if (const std::optional<QString> roleText = profileRoleChip(role)) {
        // The ink is a function of the theme that may be called after rebuild has returned, so it
        // captures role by value.
        auto* chip = new TintChip(*roleText,
                                  ThemeInk([role](const TarvexTheme& t) { return roleLabelColor(role, t); }),
                                  false, TarvexTypography::caption().withWeight(600), content);
        chip->setObjectName(QStringLiteral("profileRole"));
        centred(chip);
    }
    // The member's labels, each in its own colour, centred and wrapping.
    if (member && !member->labels.empty()) {
        auto* labels = new QWidget(content);
        labels->setObjectName(QStringLiteral("profileLabels"));
        auto* flow = new FlowLayout(labels, 4, 4, Qt::AlignHCenter);
        for (const wire::LabelFfi& label : member->labels) {
            // Inside this loop own is the label's parsed colour, not the own id from the top of
            // rebuild. It goes through readableOn with the theme instead of being used as it is.
            const QColor own = parseLabelColor(QString::fromStdString(label.color));
            auto* chip = new TintChip(QString::fromStdString(label.name),
                                      ThemeInk([own](const TarvexTheme& t) { return readableOn(own, t); }),
                                      true, TarvexTypography::caption().withWeight(500), labels);
            chip->setObjectName(QStringLiteral("profileLabel"));
            flow->addWidget(chip);
        }
        text->addWidget(labels);
    }
    // The Twitch account: the member's in this server, else the profile's.
    const QString twitch =
        profileTwitchName({member ? QString::fromStdString(member->twitchUsername) : QString(),
                           profile ? QString::fromStdString(profile->twitchUsername) : QString()});
    if (!twitch.isEmpty()) centred(new TwitchChip(twitch, false, content));
    if (profile && !profile->status.empty()) {
        QLabel* status = phoneLabel(QString::fromStdString(profile->status), TarvexTypography::bodySmall(),
                                    &TarvexTheme::accentText, content);
        QFont italic = status->font();
        italic.setItalic(true);
        status->setFont(italic);
        status->setWordWrap(true);
        status->setAlignment(Qt::AlignHCenter);
        status->setObjectName(QStringLiteral("profileStatus"));
        text->addWidget(status);
    }
    if (profile && !profile->about.empty()) {
        QLabel* about = phoneLabel(QString::fromStdString(profile->about), TarvexTypography::bodySmall(),
                                   &TarvexTheme::textSecondary, content);
        about->setWordWrap(true);
        about->setAlignment(Qt::AlignHCenter);
        // A line spacing of 18 gives a limit of 72 pixels, so a long text ends after its fourth
        // line.
        ZoomedMetrics::setMeasuredMaximumHeight(about, about->fontMetrics().lineSpacing() * 4);
        about->setObjectName(QStringLiteral("profileAbout"));
        text->addWidget(about);
    }
    // The showcase: the board's left column, then its right one, 8 px apart.
    const ShowcaseBoard board = profile ? _showcase->board() : ShowcaseBoard{};
    if (!board.isEmpty()) {
        auto* showcase = new QWidget(content);
        showcase->setObjectName(QStringLiteral("profileShowcase"));
        auto* columns = new QVBoxLayout(showcase);
        columns->setContentsMargins(0, 6, 0, 0);
        columns->setSpacing(8);
        for (const std::vector<ShowcaseBlock>* side : {&board.left, &board.right})
            if (!side->empty())
                columns->addWidget(new ShowcaseBoardColumn(*side, _showcase->assets(), showcase));
        text->addWidget(showcase);
    }
    text->addSpacing(6);
    text->addWidget(buildActions(isOwn, identity, shown));
    // The peer id, copied whole.
    auto* footer = new TarvexButton(profileFooterId(_peerId, true), TarvexButtonVariant::ghost);
    footer->setIcon(KitIcon::copy);
    footer->setCompact(true);
    footer->setObjectName(QStringLiteral("profilePeerId"));
    QPointer<PhoneProfileView> self(this);
    const QString fullId = _peerId;
    // The handler holds its own copy of the id and puts that on the clipboard first; the toast
    // needs the view and is left out once that is gone.
    footer->setOnPress([self, fullId] {
        QApplication::clipboard()->setText(fullId);
        if (self) TarvexToast::show(self, QStringLiteral("Peer ID copied"), TarvexToastType::success, 1000);
    });
    text->addSpacing(4);
    centred(footer);
    column->addLayout(text);
    column->addSpacing(12);

    // The old content goes only now that its replacement is complete; on the first pass there is
    // none. It is not deleted on the spot, because a holder may change while a handler of a button
    // in the old content is still running.
    if (_content) discardLater(_content);
    _content = content;
    layout()->addWidget(content);
    content->show();
    adjustSize();
}

// Returns the column of buttons without a parent; rebuild's layout takes it over. Labels and
// states are fixed here once, which is enough because a change of friends, nicknames, verification
// or blocks runs rebuild and so this method again.
QWidget* PhoneProfileView::buildActions(bool own, const QString& identity, const QString& shown) {
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Handlers capture these pointers and a guarded self, not this, since the view can go while a
    // request is still under way. The state and the navigator have to outlive the handlers.
    AppState* s = &_state;
    ShellNavigator* nav = &_navigator;
    QPointer<PhoneProfileView> self(this);
    // Each call appends a button below the last one, so the order of the calls is the order on
    // screen.
    const auto button = [column](const QString& label, TarvexButtonVariant variant, const QString& name,
                                 std::function<void()> run) {
        auto* b = new TarvexButton(label, variant, std::move(run));
        b->setExpand(true);
        b->setObjectName(name);
        column->addWidget(b);
        return b;
    };
    // What opens something else closes the sheet first, and opens over the window.
    const auto fromWindow = [self](std::function<void(QWidget*)> open) {
        return closeThenOpen(self, std::move(open));
    };
    // The own profile gets two editing buttons and returns early; nickname, verification,
    // friendship, blocking and reporting concern other people.
    if (own) {
        button(QStringLiteral("Edit Showcase"), TarvexButtonVariant::outline, QStringLiteral("editShowcase"),
               [nav] { nav->open(ScreenRoute::of(RouteKind::showcaseEditor)); });
        button(QStringLiteral("Edit Profile"), TarvexButtonVariant::ghost, QStringLiteral("editProfile"),
               fromWindow([nav](QWidget*) {
                   nav->open(ScreenRoute::of(RouteKind::settings, {}, QStringLiteral("profile")));
               }));
        return box;
    }
    const FriendInfo* record = _state.friendsProvider().state().find(identity);
    // Worked out once and used twice: a friend's Message button goes to the top here, while the
    // other outcomes and the friends mark come in the switch, below the nickname and verify
    // buttons.
    const ProfileFriendAction offer = profileFriendAction(record);
    if (offer == ProfileFriendAction::message)
        button(QStringLiteral("Message"), TarvexButtonVariant::filled, QStringLiteral("profileMessage"),
               [self, nav, identity] {
                   if (!self) return;
                   // The sheet is asked to close before the conversation opens, so that it does
                   // not stay over the page. The conversation's key is built from the identity,
                   // not the peer id.
                   emit self->closeRequested();
                   nav->open(ScreenRoute::of(RouteKind::conversation, ConversationKey::direct(identity)));
               });
    // Nicknames are looked up and set by the peer id, while friendship, verification and blocking
    // go by the identity; using one in place of the other could miss an existing entry.
    const std::optional<QString> local = _state.localNicknameProvider().nicknameOf(_peerId);
    const QString peerId = _peerId;
    button(local ? QStringLiteral("Edit Nickname") : QStringLiteral("Set Nickname"),
           TarvexButtonVariant::outline, QStringLiteral("profileNickname"), [self, s, peerId, local] {
               if (self) showLocalNicknameDialog(self->window(), *s, peerId, local.value_or(QString()));
           });
    const bool verified = _state.verifiedPeersProvider().state().isVerified(identity);
    TarvexButton* verify =
        button(verified ? QStringLiteral("Verified") : QStringLiteral("Verify Contact"),
               TarvexButtonVariant::outline, QStringLiteral("profileVerify"),
               fromWindow([s, identity](QWidget* w) { showVerifyContactDialog(w, *s, identity); }));
    verify->setIcon(verified ? KitIcon::shieldCheck : KitIcon::shield);
    switch (offer) {
        case ProfileFriendAction::addFriend:
            button(QStringLiteral("Add Friend"), TarvexButtonVariant::ghost,
                   QStringLiteral("profileAddFriend"), [self, s, identity] {
                       // The request goes out even if the view is gone; self only decides whether
                       // a toast can be shown.
                       startDetached(phoneFriendAction(
                           QPointer<QWidget>(self.data()), s->friendsProvider().sendRequest(identity),
                           QStringLiteral("Friend request sent"), QStringLiteral("Failed to send request")));
                   });
            break;
        case ProfileFriendAction::acceptRequest:
            button(QStringLiteral("Accept Request"), TarvexButtonVariant::filled,
                   QStringLiteral("profileAcceptFriend"), [self, s, identity] {
                       startDetached(phoneFriendAction(QPointer<QWidget>(self.data()),
                                                       s->friendsProvider().acceptRequest(identity),
                                                       QStringLiteral("Friend request accepted"),
                                                       QStringLiteral("Could not accept request")));
                   });
            break;
        case ProfileFriendAction::requestSent:
            button(QStringLiteral("Request Sent"), TarvexButtonVariant::ghost,
                   QStringLiteral("profileRequestSent"), {})
                ->setEnabled(false);
            break;
        // The Message button already stands at the top, so here a friend gets a plain mark,
        // centred by the stretch on either side.
        case ProfileFriendAction::message: {
            auto* mark = new QWidget();
            mark->setObjectName(QStringLiteral("profileFriendsMark"));
            auto* row = new QHBoxLayout(mark);
            row->setContentsMargins(0, 4, 0, 4);
            row->setSpacing(6);
            row->addStretch(1);
            row->addWidget(new KitIconView(KitIcon::check, &TarvexTheme::success, 14, mark));
            row->addWidget(phoneLabel(QStringLiteral("Friends"),
                                      TarvexTypography::bodySmall().withWeight(600), &TarvexTheme::success,
                                      mark));
            row->addStretch(1);
            column->addWidget(mark);
            break;
        }
    }
    // Block and unblock keep the sheet open; the label follows the blocked set.
    if (_state.blockedUsersProvider().contains(identity))
        button(QStringLiteral("Unblock"), TarvexButtonVariant::ghost, QStringLiteral("profileUnblock"),
               [self, s, identity] {
                   if (self) unblockUser(self, *s, identity);
               });
    else
        button(QStringLiteral("Block"), TarvexButtonVariant::ghost, QStringLiteral("profileBlock"),
               [self, s, shown, identity] {
                   // The window, not the view, is given to the dialog, as for the nickname and the
                   // report, so that it does not hang on a sheet that may close.
                   if (self) confirmAndBlockUser(self->window(), *s, shown, identity);
               });
    button(QStringLiteral("Report"), TarvexButtonVariant::ghost, QStringLiteral("profileReport"),
           [self, shown, identity] {
               if (self) showReportUserDialog(self->window(), shown, identity);
           });
    return box;
}

// Puts the profile into a phone sheet and returns it, or null when no sheet opens, in which case
// nothing has been built. An empty role is allowed; the member record of serverId then supplies
// it.
PhoneSheet* showMobileProfileSheet(QWidget* context, AppState& state, ShellNavigator& navigator,
                                   const QString& peerId, const QString& role,
                                   std::optional<QString> serverId) {
    PhoneSheet* sheet = PhoneSheet::open(context, QStringLiteral("profileSheet"));
    if (!sheet) return nullptr;
    QWidget* window = sheet->parentWidget();
    auto* view = new PhoneProfileView(state, navigator, peerId, role, std::move(serverId));
    QWidget* body = nullptr;
    QScrollArea* scroll = phoneScrollArea(sheet->card(), &body);
    scroll->setObjectName(QStringLiteral("profileScroll"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(view);
    sheet->column()->addWidget(scroll);
    auto* fit = new ProfileSheetFit(scroll, view, window);
    enableDragDownToClose(sheet, scroll);
    // The view does not know its sheet; it emits a signal, and this connection turns that into a
    // dismissal.
    QObject::connect(view, &PhoneProfileView::closeRequested, sheet, &PhoneSheet::dismiss);
    sheet->present();
    fit->fit();
    return sheet;
}

// Has to run after the desktop's peer card opener is registered: the second part wraps that opener
// and is skipped when there is none. The wrapper decides anew at each opening, so a window that
// changes between layouts gets the fitting profile.
void registerMobileProfileSheet(ScreenRegistry& registry) {
    registry.addOpener(RouteKind::phoneProfile,
                       [](const ScreenRoute& route, ScreenContext& context, QWidget* over) {
                           if (!over || route.target.isEmpty()) return;
                           // For this kind of route the title carries the role.
                           showMobileProfileSheet(over, context.state, context.navigator, route.target,
                                                  route.title, route.conversation.serverId);
                       });
    // While the phone layout has the window, a profile opened anywhere (a message's author, a
    // mention, a header) is this sheet; the desktop's card stays the desktop's.
    const ScreenRegistry::Opener* desktop = registry.opener(RouteKind::peerCard);
    if (!desktop) return;
    // The earlier opener is captured by value, so the wrapper can still call it once this
    // registration has taken its place for the same kind.
    registry.addOpener(RouteKind::peerCard,
                       [card = *desktop](const ScreenRoute& route, ScreenContext& context, QWidget* over) {
                           // The shell is looked for in the window the route opens over. Without a
                           // window, with the shell hidden or with an empty target, the desktop's
                           // card takes the call.
                           auto* phone = over ? over->window()->findChild<MobileShell*>() : nullptr;
                           if (phone && phone->isVisible() && !route.target.isEmpty()) {
                               // No role is passed, so the sheet takes it from the member list if
                               // the route names a server.
                               showMobileProfileSheet(over, context.state, context.navigator, route.target,
                                                      {}, route.conversation.serverId);
                               return;
                           }
                           card(route, context, over);
                       });
}

}  // namespace tarvex

#include "moc_mobile_profile_sheet.cpp"
