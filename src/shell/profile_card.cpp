/*
 * Builds a person's profile card and floats it over a window. A peer card route enters at
 * openProfileCard, which turns the screen anchor into window coordinates; showProfileCardPopup
 * then creates the popup, which holds the card and its body. The body reads the AppState providers
 * and, when one it listens to changes, builds its whole content anew instead of patching labels in
 * place. Its buttons do not close the card themselves: they emit closeRequested, and the popup
 * dismisses itself.
 */
#include "profile_card.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "core/providers/app_state.h"
#include "core/providers/base/detached_task.h"
#include "core/services/showcase_board.h"
#include "dialog_parts.h"
#include "ui/components/discard_later.h"
#include "people_dialogs.h"
#include "theme/color_from_id.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/panes/peer_avatar.h"
#include "ui/chat/panes/peer_banner.h"
#include "ui/components/status_dot.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_toast.h"
#include "ui/routes/screen_registry.h"
#include "ui/routes/shell_navigator.h"

namespace tarvex {

namespace {

constexpr int kCardWidth = 300;
// The room that decides whether the card opens downward, used in place of its real height. With
// the real height, a card that grows or shrinks could change its direction while open.
constexpr int kFitHeight = 400;
constexpr int kMargin = 8;
constexpr int kBannerHeight = 104;
constexpr int kAvatarSize = 64;
// How far the avatar reaches below the banner: its top lies at 104 + 30 - 64 = 70 and its bottom
// at 134, which leaves 8 px of the 142 px header under it.
constexpr int kAvatarBelow = 30;
constexpr int kSide = 12;

QLabel* line(const QString& value, double size, const QColor& color, int weight = QFont::Normal) {
    return textLabel(value, size, color, weight);
}

// The showcase's blocks as text: titles, bodies, games, shelves and captions.
QStringList showcaseLines(const std::string& boardText) {
    QStringList lines;
    const ShowcaseBoard board = ShowcaseBoard::decode(boardText);
    for (const auto* column : {&board.left, &board.right}) {
        for (const ShowcaseBlock& block : *column) {
            try {
                QString text;
                switch (block.type) {
                    case ShowcaseBlockType::text:
                        text = QString::fromStdString(block.textTitle());
                        // Title and body share one entry: "Setup" with the body "Two screens"
                        // gives "Setup: Two screens", while a body without a title stands alone
                        // with no leading colon.
                        if (!block.textBody().empty())
                            text += (text.isEmpty() ? QString() : QStringLiteral(": ")) +
                                    QString::fromStdString(block.textBody());
                        break;
                    case ShowcaseBlockType::favoriteGame:
                    case ShowcaseBlockType::nowPlaying:
                        text = QString::fromStdString(block.gameName());
                        break;
                    case ShowcaseBlockType::gameShelf:
                        text = QString::fromStdString(block.shelfLabel());
                        break;
                    case ShowcaseBlockType::artwork:
                        text = QString::fromStdString(block.artworkCaption());
                        break;
                    case ShowcaseBlockType::unknown:
                        break;
                }
                // Blocks of an unknown type or with nothing but white space add no entry, so an
                // empty result tells rebuild() to leave out the heading too.
                if (!text.trimmed().isEmpty()) lines << text.trimmed();
            } catch (const std::exception&) {
                // A block whose fields have the wrong types shows nothing.
            }
        }
    }
    return lines;
}

// Awaits a friend operation and turns its exception into an error toast. The parameters are taken
// by value because they must live in the coroutine's frame after the button's handler has
// returned. The card may close during the wait, so context is tested before the toast is shown.
QCoro::Task<void> friendAction(QPointer<QWidget> context, QCoro::Task<void> operation, QString failure) {
    try {
        co_await operation;
    } catch (const std::exception&) {
        if (context) TarvexToast::show(context, failure, TarvexToastType::error);
    }
}

}  // namespace

QPoint profileCardPosition(const QSize& window, const QPoint& anchor, bool anchorBottom, int height) {
    const int w = window.width();
    const int h = window.height();
    // The left margin is applied first and the right one after it: in a window 1000 px wide, an
    // anchor at x 900 gives 1000 - 300 - 8 = 692.
    int x = std::max(anchor.x(), kMargin);
    if (x + kCardWidth > w - kMargin) x = w - kCardWidth - kMargin;
    // The greatest distance of the card's bottom edge from the window's bottom. At a window height
    // of 800 it is 392, so that edge lies no higher than 408 and a 400 px card still starts at 8.
    // The outer max serves low windows, as std::clamp needs a lower bound that does not exceed the
    // upper one.
    const int limit = std::max(h - kFitHeight - kMargin, kMargin);
    // Measures from the window's bottom, so the card's lower edge meets the anchor whatever its
    // height: with h 800, an anchor at y 700 and a height of 300, the top is 800 - 100 - 300 =
    // 400.
    const auto upward = [&] { return h - std::clamp(h - anchor.y(), kMargin, limit) - height; };
    // With h 800 an anchor at y 392 still opens downward, since 392 + 400 is exactly 792; from 393
    // on the card grows upward even without anchorBottom.
    if (anchorBottom || anchor.y() + kFitHeight > h - kMargin) return {x, upward()};
    return {x, std::max(anchor.y(), kMargin)};
}

// A local nickname that is set but empty still displaces the opener's nickname, and the profile
// name is tried next: with "" set locally, the nickname "Sunny" and the profile name "Sun", the
// result is "Sun".
QString profileShownName(const std::optional<QString>& localNickname, const QString& nickname,
                         const QString& profileName, const QString& peerId) {
    const QString candidate = localNickname ? *localNickname : nickname;
    if (!candidate.isEmpty()) return candidate;
    if (!profileName.isEmpty()) return profileName;
    return peerId.size() <= 8 ? peerId : peerId.left(8) + QStringLiteral("...");
}

QString profileFooterId(const QString& peerId) {
    return peerId.size() > 16 ? peerId.right(8) : peerId;
}

ProfileCardBody::ProfileCardBody(AppState& state, ShellNavigator& navigator, ProfileCardArgs args,
                                 QWidget* parent)
    : QWidget(parent), _state(state), _navigator(navigator), _args(std::move(args)) {
    setObjectName(QStringLiteral("profileCard"));
    setFixedWidth(kCardWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // A provider newly read in rebuild() or buildActions() has to join this list, or its own
    // changes will not redraw an open card. The connections end with the card, which is their
    // context object.
    for (StateHolder* holder : std::initializer_list<StateHolder*>{
             &state.profileProvider(), &state.friendsProvider(), &state.blockedUsersProvider(),
             &state.verifiedPeersProvider(), &state.localNicknameProvider(),
             &state.onlineIdentitiesProvider()}) {
        connect(holder, &StateHolder::changed, this, [this] { rebuild(); });
    }
    // Started after the connections are made, so a change the reload causes finds them in place.
    // The rebuild() below does not wait for it and draws what is held already.
    startDetached(state.profileProvider().reloadProfile(_args.peerId.toStdString()));
    rebuild();
}

// Builds a complete new content widget from the current provider state and puts it in place of the
// old one at the end. The profile and the local nickname are looked up by the peer id the card was
// opened with, but presence, friendship, verification and blocking by the identity behind it; the
// two ids may differ.
void ProfileCardBody::rebuild() {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const QString own = _state.identityProvider().state().ownId();
    const QString identity = _state.peerDirectory().identityOf(_args.peerId);
    // The card may be opened with the user's own id or with another peer id that the directory
    // maps to it; both count as the own card.
    const bool isOwn = _args.peerId == own || identity == own;
    const UserProfile* profile = _state.profileProvider().find(_args.peerId.toStdString());
    const FriendInfo* friendRecord = _state.friendsProvider().state().find(identity);
    const bool online = isOwn || _state.onlineIdentitiesProvider().isOnline(identity);
    const bool isFriend = !isOwn && friendRecord && friendRecord->status == QStringLiteral("accepted");
    const bool verified = !isOwn && _state.verifiedPeersProvider().state().isVerified(identity);
    const bool blocked = !isOwn && _state.blockedUsersProvider().contains(identity);
    const std::optional<QString> local = _state.localNicknameProvider().nicknameOf(_args.peerId);
    const QString profileName = profile ? QString::fromStdString(profile->displayName) : QString();
    const QString shown = profileShownName(local, _args.nickname, profileName, _args.peerId);
    // True when a nickname has taken the place of the profile name; a second line then gives the
    // name without it. A local "Sunny" over the profile name "Sun" shows both, while a local "Sun"
    // shows one line.
    const bool nicknameInUse =
        shown != profileName && (local ? !local->isEmpty() : !_args.nickname.isEmpty());

    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The banner with the avatar reaching below it.
    auto* header = new QWidget(content);
    header->setFixedHeight(kBannerHeight + 38);
    auto* banner = new PeerBanner(_state, _args.peerId, kBannerHeight, header);
    banner->setGeometry(0, 0, kCardWidth, kBannerHeight);
    TarvexAvatar* avatar = boundPeerAvatar(_state, _args.peerId, kAvatarSize, header);
    avatar->setObjectName(QStringLiteral("profileAvatar"));
    avatar->setGeometry(kSide, kBannerHeight + kAvatarBelow - kAvatarSize, kAvatarSize, kAvatarSize);
    avatar->raise();
    column->addWidget(header);

    auto* text = new QVBoxLayout();
    text->setContentsMargins(kSide, 0, kSide, 0);
    text->setSpacing(4);
    QLabel* name = line(shown, 15, theme.textPrimary, QFont::Bold);
    name->setObjectName(QStringLiteral("profileName"));
    text->addWidget(name);
    if (nicknameInUse) {
        const QString fallback = profileShownName(std::nullopt, QString(), profileName, _args.peerId);
        text->addWidget(line(fallback, 11, theme.textSecondary));
    }
    auto* presence = new QHBoxLayout();
    presence->setSpacing(4);
    const QColor presenceColor = online ? theme.success : theme.textSecondary;
    presence->addWidget(new StatusDot(presenceColor, 7, online,
                                      online ? QStringLiteral("Online") : QStringLiteral("Offline")));
    presence->addWidget(
        line(online ? QStringLiteral("Online") : QStringLiteral("Offline"), 11, presenceColor));
    if (verified) {
        QLabel* mark = line(QStringLiteral("✓ Verified"), 11, theme.success, QFont::DemiBold);
        mark->setObjectName(QStringLiteral("verifiedMark"));
        presence->addSpacing(8);
        presence->addWidget(mark);
    }
    if (isFriend) {
        presence->addSpacing(8);
        presence->addWidget(line(QStringLiteral("Friends"), 11, theme.success, QFont::DemiBold));
    }
    if (blocked) {
        QLabel* mark = line(QStringLiteral("Blocked"), 11, theme.danger, QFont::DemiBold);
        mark->setObjectName(QStringLiteral("blockedMark"));
        presence->addSpacing(8);
        presence->addWidget(mark);
    }
    presence->addStretch(1);
    text->addLayout(presence);
    if (profile && !profile->status.empty()) {
        QLabel* status = line(QString::fromStdString(profile->status), 11, theme.textSecondary);
        QFont italic = status->font();
        italic.setItalic(true);
        status->setFont(italic);
        text->addWidget(status);
    }
    if (!_args.role.isEmpty()) {
        QString role = _args.role;
        role[0] = role[0].toUpper();
        QLabel* chip = line(role, 10, theme.accentText, QFont::DemiBold);
        chip->setContentsMargins(6, 2, 6, 2);
        text->addSpacing(4);
        text->addWidget(chip, 0, Qt::AlignLeft);
    }
    text->addSpacing(6);
    auto* rule = new QWidget();
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette rulePalette = rule->palette();
    rulePalette.setColor(QPalette::Window, theme.border);
    rule->setPalette(rulePalette);
    text->addWidget(rule);
    if (profile && !profile->about.empty()) {
        text->addSpacing(6);
        text->addWidget(line(QStringLiteral("ABOUT ME"), 9, theme.textSecondary, QFont::Bold));
        QLabel* about = line(QString::fromStdString(profile->about), 11, theme.textSecondary);
        about->setWordWrap(true);
        // Caps the text at four lines of its own font, so a long one cannot stretch the card.
        about->setMaximumHeight(about->fontMetrics().lineSpacing() * 4);
        about->setObjectName(QStringLiteral("profileAbout"));
        text->addWidget(about);
    }
    if (profile) {
        const QStringList showcase = showcaseLines(profile->showcaseBoard);
        if (!showcase.isEmpty()) {
            text->addSpacing(6);
            text->addWidget(line(QStringLiteral("SHOWCASE"), 9, theme.textSecondary, QFont::Bold));
            for (const QString& entry : showcase) {
                QLabel* block = line(entry, 11, theme.textPrimary);
                block->setWordWrap(true);
                text->addWidget(block);
            }
        }
    }
    text->addSpacing(8);
    text->addWidget(buildActions(isOwn, identity));
    column->addLayout(text);

    // The peer id, copied whole whatever part of it shows.
    auto* footer = new TarvexButton(profileFooterId(_args.peerId), TarvexButtonVariant::ghost);
    footer->setIcon(KitIcon::copy);
    footer->setCompact(true);
    footer->setObjectName(QStringLiteral("profilePeerId"));
    const QString fullId = _args.peerId;
    QPointer<QWidget> self(this);
    footer->setOnPress([self, fullId] {
        QApplication::clipboard()->setText(fullId);
        if (self) TarvexToast::show(self, QStringLiteral("Peer ID copied"), TarvexToastType::success, 1000);
    });
    column->addSpacing(8);
    column->addWidget(footer, 0, Qt::AlignHCenter);
    column->addSpacing(4);

    // The old content goes after the new one is complete, and through discardLater instead of a
    // plain delete: a rebuild can be set off while a button in that content is still running its
    // press handler, and the button must not vanish under its own call.
    if (_content) discardLater(_content);
    _content = content;
    layout()->addWidget(content);
    content->show();
    adjustSize();
    if (parentWidget()) parentWidget()->adjustSize();
}

// Returns the buttons that fit this person, in a widget without a parent until the caller adds it
// to a layout. The handlers run long after this call, so they copy the ids and test self before
// touching the card. s and nav are plain pointers, which rests on state and navigator outliving
// the card.
QWidget* ProfileCardBody::buildActions(bool own, const QString& identity) {
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    AppState* s = &_state;
    ShellNavigator* nav = &_navigator;
    QPointer<ProfileCardBody> self(this);
    // Opening a dialog closes the card first, so the dialog opens from the window.
    const auto fromWindow = [self](std::function<void(QWidget*)> open) {
        return [self, open = std::move(open)] {
            if (!self) return;
            // The window is taken before closeRequested is emitted, as self must be treated as
            // gone afterwards. The dialog gets the window and not the card as its base, so it does
            // not hang on a widget that is being discarded.
            QPointer<QWidget> window(self->window());
            emit self->closeRequested();
            if (window) open(window);
        };
    };
    if (own) {
        auto* edit =
            new TarvexButton(QStringLiteral("Edit Profile"), TarvexButtonVariant::outline, [self, nav] {
                if (!self) return;
                emit self->closeRequested();
                nav->open(ScreenRoute::of(RouteKind::settings, {}, QStringLiteral("profile")));
            });
        edit->setExpand(true);
        edit->setCompact(true);
        edit->setObjectName(QStringLiteral("editProfile"));
        column->addWidget(edit);
        return box;
    }
    const FriendInfo* record = _state.friendsProvider().state().find(identity);
    TarvexButton* main = nullptr;
    // The order of the tests matters: an accepted record means a friend whichever side asked, so
    // the status comes before the direction. A record that is neither accepted nor incoming ends
    // as "Request Sent", a button with no press handler.
    if (record && record->status == QStringLiteral("accepted")) {
        main =
            new TarvexButton(QStringLiteral("Message"), TarvexButtonVariant::filled, [self, nav, identity] {
                if (!self) return;
                nav->open(ScreenRoute::of(RouteKind::conversation, ConversationKey::direct(identity)));
                emit self->closeRequested();
            });
        main->setObjectName(QStringLiteral("profileMessage"));
    } else if (!record) {
        main =
            new TarvexButton(QStringLiteral("Add Friend"), TarvexButtonVariant::outline, [self, s, identity] {
                startDetached(friendAction(QPointer<QWidget>(self.data()),
                                           s->friendsProvider().sendRequest(identity),
                                           QStringLiteral("Could not send request")));
            });
        main->setObjectName(QStringLiteral("profileAddFriend"));
    } else if (record->direction == QStringLiteral("incoming")) {
        main = new TarvexButton(QStringLiteral("Accept Request"), TarvexButtonVariant::filled,
                                [self, s, identity] {
                                    startDetached(friendAction(QPointer<QWidget>(self.data()),
                                                               s->friendsProvider().acceptRequest(identity),
                                                               QStringLiteral("Could not accept request")));
                                });
        main->setIcon(KitIcon::check);
        main->setObjectName(QStringLiteral("profileAcceptFriend"));
    } else {
        main = new TarvexButton(QStringLiteral("Request Sent"), TarvexButtonVariant::ghost);
        main->setObjectName(QStringLiteral("profileRequestSent"));
    }
    main->setExpand(true);
    main->setCompact(true);
    column->addWidget(main);

    const std::optional<QString> local = _state.localNicknameProvider().nicknameOf(_args.peerId);
    const bool verified = _state.verifiedPeersProvider().state().isVerified(identity);
    const bool blocked = _state.blockedUsersProvider().contains(identity);
    const QString peerId = _args.peerId;
    const QString name = _state.peerDirectory().displayNameFor(peerId);
    auto* row = new QHBoxLayout();
    row->setSpacing(4);
    // Adds one button of equal stretch to the row. Four of them share 300 - 24 = 276 px less three
    // gaps of 4, about 66 px each, so the tooltip and the accessible name carry the label in full.
    const auto action = [row](const QString& label, const QString& objectName, std::function<void()> run,
                              std::optional<KitIcon> icon = std::nullopt, bool danger = false) {
        auto* button = new TarvexButton(label, TarvexButtonVariant::outline, std::move(run));
        button->setCompact(true);
        button->setToolTip(label);
        button->setAccessibleName(label);
        button->setDestructive(danger);
        if (icon) button->setIcon(*icon);
        button->setObjectName(objectName);
        row->addWidget(button, 1);
    };
    action(local ? QStringLiteral("Edit nickname") : QStringLiteral("Set nickname"),
           QStringLiteral("profileNickname"), fromWindow([s, peerId, local](QWidget* w) {
               showLocalNicknameDialog(w, *s, peerId, local.value_or(QString()));
           }));
    action(verified ? QStringLiteral("Verified: view safety number") : QStringLiteral("Verify contact"),
           QStringLiteral("profileVerify"),
           fromWindow([s, identity](QWidget* w) { showVerifyContactDialog(w, *s, identity); }),
           KitIcon::shield);
    if (blocked) {
        // This action does not go through fromWindow: it leaves the card open and works from the
        // card itself.
        action(QStringLiteral("Unblock"), QStringLiteral("profileUnblock"), [self, s, identity] {
            if (self) unblockUser(self, *s, identity);
        });
    } else {
        action(QStringLiteral("Block"), QStringLiteral("profileBlock"),
               fromWindow([s, identity, name](QWidget* w) { confirmAndBlockUser(w, *s, name, identity); }),
               std::nullopt, true);
    }
    action(QStringLiteral("Report"), QStringLiteral("profileReport"),
           fromWindow([identity, name](QWidget* w) { showReportUserDialog(w, name, identity); }),
           std::nullopt, true);
    column->addLayout(row);
    return box;
}

namespace {

// The floating card: a layer over the whole window that closes the card on a click outside it
// or on Escape, and the card at its place.
class ProfileCardPopup : public QWidget {
  public:
    // The popup is a child of the window and covers it, so a click outside the card lands here and
    // not on the screen beneath. It takes the focus because Escape reaches keyPressEvent only
    // while the popup or a child of it has it. The filter on the window lets the layer follow its
    // size.
    ProfileCardPopup(AppState& state, ShellNavigator& navigator, QWidget* window, QPoint anchor,
                     bool anchorBottom, ProfileCardArgs args)
        : QWidget(window), _anchor(anchor), _anchorBottom(anchorBottom) {
        setObjectName(QStringLiteral("profileCardPopup"));
        setGeometry(window->rect());
        _card = new QWidget(this);
        auto* column = new QVBoxLayout(_card);
        column->setContentsMargins(0, 0, 0, 0);
        _body = new ProfileCardBody(state, navigator, std::move(args), _card);
        column->addWidget(_body);
        connect(_body, &ProfileCardBody::closeRequested, this, [this] { dismiss(); });
        window->installEventFilter(this);
        setFocusPolicy(Qt::StrongFocus);
        show();
        raise();
        setFocus();
        place();
    }

    // May be called again, for instance by a click that follows closeRequested; the flag makes the
    // second call do nothing. Hiding takes the popup from view at once, while the object is
    // discarded later because this can run inside one of its own handlers.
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
        // Six faint rounded rectangles, from 6 px larger than the card down to 1 px and all
        // shifted 8 px down, add up to a soft shadow. One has an alpha of 14 out of 255; where all
        // six overlap they darken by about 29 percent.
        for (int i = 6; i > 0; --i) {
            QColor shadow(0, 0, 0, 14);
            p.setPen(Qt::NoPen);
            p.setBrush(shadow);
            p.drawRoundedRect(card.adjusted(-i, -i + 8, i, i + 8), theme.radiusLg + i, theme.radiusLg + i);
        }
        QColor fill = theme.surface;
        fill.setAlphaF(0.96);
        QColor border = theme.accent;
        border.setAlphaF(0.15);
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        p.drawRoundedRect(card, theme.radiusLg, theme.radiusLg);
    }
    void mousePressEvent(QMouseEvent* event) override {
        // A press that a label in the card does not take is passed up to the popup, so the
        // position has to be tested; otherwise a click on plain text would close the card.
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
            setGeometry(parentWidget()->rect());
            place();
        }
        if (event->type() == QEvent::LayoutRequest && watched == _card) place();
        return QWidget::eventFilter(watched, event);
    }

  private:
    // Sizes the card to its content and moves it to profileCardPosition. The popup's size stands
    // for the window's, so it has to be set before this runs. The closing update() repaints the
    // shadow and the card's background, which the popup draws, not the card widget.
    void place() {
        _card->adjustSize();
        const QSize size(kCardWidth, _card->sizeHint().height());
        _card->setGeometry(
            QRect(profileCardPosition(this->size(), _anchor, _anchorBottom, size.height()), size));
        update();
    }

    QPoint _anchor;
    bool _anchorBottom;
    bool _closing = false;
    QWidget* _card;
    ProfileCardBody* _body;
};

// Reads the route's target as the peer id and its title as the opener's name for the person. The
// anchor is a screen position, or the mouse's when the route has none, and is mapped here because
// the placement works in window coordinates.
void openProfileCard(const ScreenRoute& route, ScreenContext& context, QWidget* over) {
    if (!over || route.target.isEmpty()) return;
    QWidget* window = over->window();
    const QPoint at = window->mapFromGlobal(route.anchor.value_or(QCursor::pos()));
    ProfileCardArgs args{route.target, route.title, QString(), route.conversation.serverId};
    // Opened from the bottom of the window (the user bar), the card grows upward.
    const bool fromBottom = at.y() > window->height() - 120;
    showProfileCardPopup(context.state, context.navigator, window, at, fromBottom, std::move(args));
}

}  // namespace

// The widget given as over can be any in the window; the popup becomes a child of its top-level
// window, which owns it. The caller need not delete the result, as it discards itself when
// dismissed.
QWidget* showProfileCardPopup(AppState& state, ShellNavigator& navigator, QWidget* over, const QPoint& anchor,
                              bool anchorBottom, ProfileCardArgs args) {
    QWidget* window = over->window();
    for (auto* open : window->findChildren<ProfileCardPopup*>(QString(), Qt::FindDirectChildrenOnly))
        open->dismiss();
    return new ProfileCardPopup(state, navigator, window, anchor, anchorBottom, std::move(args));
}

void registerProfileCard(ScreenRegistry& registry) {
    registry.addOpener(RouteKind::peerCard, &openProfileCard);
}

}  // namespace tarvex
