/*
 * Fills a side panel with one peer's details by building its content anew at each change. The
 * constructor places a banner once, connects six state holders to rebuild() and calls it for the
 * first fill. rebuild() reads the state afresh, builds a scroll area with labels and buttons, and
 * swaps it for the one kept in _content, so no label or button is ever updated in place. The click
 * handlers work on values copied when they were built, and paintEvent() supplies the background
 * behind it all.
 */
#include "dm_profile_panel.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/providers/app_state.h"
#include "ui/components/picture_binding.h"
#include "peer_banner.h"
#include "people_actions.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/status_dot.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {

namespace {

// The label comes back without a parent, so the caller must add it to a layout, which gives it an
// owner. The colour is fixed at creation; a new one needs a new label.
QLabel* centred(const QString& text, double size, const QColor& color, int weight = QFont::Normal,
                bool italic = false) {
    auto* label = new QLabel(text);
    QFont font = TarvexTypography::body().withSize(size).font();
    font.setWeight(QFont::Weight(weight));
    font.setItalic(italic);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QWidget* rule() {
    auto* line = new QWidget();
    line->setFixedHeight(1);
    // A plain child widget does not fill itself with its palette's Window colour by default;
    // without this the line would be invisible.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, TarvexTheme::applicationTheme().border);
    line->setPalette(palette);
    return line;
}

}  // namespace

DmProfilePanel::DmProfilePanel(AppState& state, QString peerId, QWidget* parent)
    : QWidget(parent), _state(state), _peerId(std::move(peerId)) {
    setObjectName(QStringLiteral("dmProfilePanel"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    // The one pixel at the right keeps the children off the border line that paintEvent() draws
    // there.
    column->setContentsMargins(0, 0, 1, 0);
    column->setSpacing(0);
    column->addWidget(new PeerBanner(state, _peerId, 90, this));
    for (StateHolder* holder : std::initializer_list<StateHolder*>{
             &state.profileProvider(), &state.localNicknameProvider(), &state.onlineIdentitiesProvider(),
             &state.friendsProvider(), &state.blockedUsersProvider(), &state.verifiedPeersProvider()}) {
        // With the panel as context object, the connection ends when the panel is destroyed.
        connect(holder, &StateHolder::changed, this, [this] { rebuild(); });
    }
    rebuild();
}

void DmProfilePanel::rebuild() {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    // Two keys are in use: the identity for presence, friendship, blocking, verification and the
    // own-account test, the peer id for the profile, the nickname, the avatar and the copy chip. A
    // lookup needs the key its holder is asked with here.
    const QString identity = _state.peerDirectory().identityOf(_peerId);
    const bool own = identity == _state.identityProvider().state().ownId();
    const UserProfile* profile = _state.profileProvider().find(_peerId.toStdString());
    const std::optional<QString> nickname = _state.localNicknameProvider().nicknameOf(_peerId);
    const bool online = _state.onlineIdentitiesProvider().isOnline(identity);
    const FriendInfo* record = _state.friendsProvider().state().find(identity);
    const bool blocked = _state.blockedUsersProvider().contains(identity);
    const bool verified = _state.verifiedPeersProvider().state().isVerified(identity);
    QString shown = profile ? QString::fromStdString(profile->displayName) : QString();
    // Without a profile name the id stands in: up to 8 characters whole, a longer one cut, so
    // "abcdefghijkl" becomes "abcdefgh...". The block and report actions receive this same text as
    // the name.
    if (shown.isEmpty()) shown = _peerId.size() <= 8 ? _peerId : _peerId.left(8) + QStringLiteral("...");

    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 0, 12, 8);
    column->setSpacing(4);
    auto* avatarRow = new QHBoxLayout();
    avatarRow->addStretch(1);
    auto* avatarBox = new QWidget();
    avatarBox->setFixedSize(70, 70);
    TarvexAvatar* avatar = boundPeerAvatar(_state, _peerId, 64, avatarBox);
    // The 64 px avatar leaves 3 px around it in the 70 px box. The dot spans 56 to 68 on both axes
    // and so covers the avatar's lower right corner.
    avatar->setGeometry(3, 3, 64, 64);
    auto* dot = new StatusDot(online ? &TarvexTheme::success : &TarvexTheme::textSecondary, 10, online,
                              online ? QStringLiteral("Online") : QStringLiteral("Offline"), avatarBox);
    dot->setObjectName(QStringLiteral("dmPanelPresence"));
    dot->setGeometry(56, 56, 12, 12);
    avatarRow->addWidget(avatarBox);
    avatarRow->addStretch(1);
    column->addLayout(avatarRow);
    // A nickname takes the bold line and moves the profile name below it in small type. The object
    // name dmPanelName exists only in the other branch.
    if (nickname && !nickname->isEmpty()) {
        column->addWidget(centred(*nickname, 15, theme.textPrimary, QFont::Bold));
        column->addWidget(centred(shown, 11, theme.textSecondary));
    } else {
        QLabel* name = centred(shown, 15, theme.textPrimary, QFont::Bold);
        name->setObjectName(QStringLiteral("dmPanelName"));
        column->addWidget(name);
    }
    if (profile && !profile->status.empty())
        column->addWidget(
            centred(QString::fromStdString(profile->status), 11, theme.textSecondary, QFont::Normal, true));
    if (profile && !profile->about.empty()) {
        column->addSpacing(4);
        column->addWidget(rule());
        QLabel* about = centred('"' + QString::fromStdString(profile->about) + '"', 12, theme.textSecondary,
                                QFont::Normal, true);
        // Wrapping lets a long text grow downwards; the scroll area has no horizontal bar to reach
        // a wider line.
        about->setWordWrap(true);
        column->addWidget(about);
        column->addWidget(rule());
    }
    column->addSpacing(8);
    AppState* s = &_state;
    // The handlers hold a guarded pointer, which turns null when the panel is destroyed, and
    // copies of the ids instead of reading members through a bare this.
    QPointer<QWidget> self(this);
    const QString peerId = _peerId;
    if (!own) {
        const auto button = [](const QString& label, const QString& name, std::function<void()> run,
                               bool danger = false) {
            auto* b = new TarvexButton(label, TarvexButtonVariant::outline, std::move(run));
            b->setCompact(true);
            b->setExpand(true);
            b->setDestructive(danger);
            b->setObjectName(name);
            return b;
        };
        // A missing and an empty nickname both become an empty string here, which selects "Set
        // Nickname", in step with the heading above.
        const QString current = nickname.value_or(QString());
        column->addWidget(
            button(current.isEmpty() ? QStringLiteral("Set Nickname") : QStringLiteral("Edit Nickname"),
                   QStringLiteral("dmPanelNickname"), [self, s, peerId, current] {
                       // An action may be unset; the click then does nothing.
                       if (self && peopleActions().setNickname)
                           peopleActions().setNickname(self, *s, peerId, current);
                   }));
        column->addWidget(
            button(verified ? QStringLiteral("Verified: view number") : QStringLiteral("Verify contact"),
                   QStringLiteral("dmPanelVerify"), [self, s, identity] {
                       if (self && peopleActions().verify) peopleActions().verify(self, *s, identity);
                   }));
        auto* row = new QHBoxLayout();
        row->setSpacing(4);
        // The state at build time picks one of the two buttons. Block also passes the shown name,
        // Unblock needs only the identity.
        if (blocked) {
            row->addWidget(button(
                QStringLiteral("Unblock"), QStringLiteral("dmPanelUnblock"),
                [self, s, identity] {
                    if (self && peopleActions().unblock) peopleActions().unblock(self, *s, identity);
                },
                true));
        } else {
            row->addWidget(button(
                QStringLiteral("Block"), QStringLiteral("dmPanelBlock"),
                [self, s, shown, identity] {
                    if (self && peopleActions().block) peopleActions().block(self, *s, shown, identity);
                },
                true));
        }
        row->addWidget(button(
            QStringLiteral("Report"), QStringLiteral("dmPanelReport"),
            [self, shown, identity] {
                if (self && peopleActions().report) peopleActions().report(self, shown, identity);
            },
            true));
        column->addLayout(row);
        column->addSpacing(8);
    }
    // A record alone is not enough: one with any status other than "accepted" shows no line.
    if (record && record->status == QStringLiteral("accepted"))
        column->addWidget(centred(QStringLiteral("Friends"), 12, theme.success, QFont::DemiBold));
    column->addWidget(rule());
    auto* chip = new TarvexButton(peerId, TarvexButtonVariant::ghost, [self, peerId] {
        // The captured id is copied, not the label, so shortening the label below never shortens
        // the clipboard text. Copying needs no panel; the toast does.
        QApplication::clipboard()->setText(peerId);
        if (self) TarvexToast::show(self, QStringLiteral("Peer ID copied"), TarvexToastType::success, 1000);
    });
    chip->setIcon(KitIcon::copy);
    chip->setCompact(true);
    chip->setObjectName(QStringLiteral("dmPanelPeerId"));
    // The whole id on one line, cut with an ellipsis to the panel's width (it is copied whole).
    const int room = kWidth - 2 * 12 - 40;
    // The room is 240 - 24 - 40 = 176 px: the panel's width less the column's two side margins and
    // 40 px more.
    chip->setLabel(QFontMetrics(TarvexTypography::label().font()).elidedText(peerId, Qt::ElideRight, room));
    chip->setToolTip(peerId);
    column->addWidget(chip);
    column->addStretch(1);

    auto* scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes ownership of the content, so deleting the scroll area later deletes
    // every label and button in it.
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // This must follow setWidget(), which turns the content's background filling on. With it and
    // the viewport's filling off, the surface painted by the panel shows through.
    content->setAutoFillBackground(false);
    if (_content) {
        layout()->removeWidget(_content);
        // Deletion is deferred because a rebuild can be set off by a click on a button inside this
        // very content; deleting at once would destroy the button while its handler still runs.
        _content->deleteLater();
    }
    _content = scroll;
    // The layout is the constructor's column, so the new content lands below the banner, which
    // survives every rebuild.
    layout()->addWidget(scroll);
}

void DmProfilePanel::paintEvent(QPaintEvent*) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    QPainter p(this);
    p.fillRect(rect(), theme.surface);
    // Drawn after the surface fill, which would otherwise cover it.
    p.fillRect(QRect(width() - 1, 0, 1, height()), theme.border);
}

}  // namespace tarvex

#include "moc_dm_profile_panel.cpp"
