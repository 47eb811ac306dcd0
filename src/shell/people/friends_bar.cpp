/*
 * Draws the friends bar and turns clicks and keys on it into signals. The owner passes a whole
 * state to setState, which recolours the buttons, refreshes the request badge and, only when the
 * chip data changed, has rebuildChips replace the row of chips. Each chip is built for one fixed
 * state and reports activation through its clicked signal, which the bar re-emits with the
 * friend's id. While the pointer hold is active a rebuild keeps the order already on screen, and
 * the hold's letGo signal triggers another rebuild that adopts the new order.
 */
#include "shell/people/friends_bar.h"

#include "ui/components/discard_later.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <algorithm>
#include "ui/common/frame/bare_scroll_area.h"
#include "shell/frame/pointer_hold.h"
#include "ui/common/people/person_marks.h"
#include "ui/common/frame/shell_glyph.h"
#include "ui/common/shell_rules.h"
#include "ui/components/tarvex_ui_scale.h"
#include "theme/theme_ink.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/context_menu_target.h"
#include "ui/components/overlay_anchor.h"
#include "ui/components/edge_scroll_row.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_tooltip.h"

namespace tarvex {

namespace {

// The most room a name gets in a chip; sizeHint caps the chip's width with it and paintEvent
// elides longer names to it, so both must use the same value.
constexpr int kNameWidth = 72;

QWidget* divider(QWidget* parent) {
    QWidget* line = borderRule(parent);
    line->setFixedSize(1, 24);
    return line;
}

// The waiting-requests badge on the add-friend button: the count, no upper cap.
class RequestBadge : public QWidget {
  public:
    explicit RequestBadge(QWidget* parent) : QWidget(parent) {
        // The badge covers a corner of the add-friend button, so clicks on it have to fall through
        // to that button.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(18, 18);
    }
    QString text;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const TarvexTheme& theme = TarvexTheme::of(this);
        // The inset leaves room for the outline: the pen is 2 wide and centred on the disc's edge,
        // so it reaches 1 pixel beyond the disc, still inside the 18-pixel widget.
        const QRectF disc(2, 2, 14, 14);
        p.setPen(QPen(theme.surface, 2));
        p.setBrush(theme.danger);
        p.drawEllipse(disc);
        p.setPen(Qt::white);
        p.setFont(TarvexTypography::caption().withSize(8).withWeight(700).font());
        p.drawText(disc, Qt::AlignCenter, text);
    }
};

}  // namespace

int friendChipUnread(int unreadCount, bool notificationsOn) {
    // A negative count is treated as none: -1 with notifications on gives 0, and 5 with
    // notifications off also gives 0.
    return notificationsOn ? std::max(unreadCount, 0) : 0;
}

SavedMessagesAction savedMessagesAction(const QString& savedMessagesId,
                                        const std::optional<QString>& selectedPeer, bool rightPaneFocused) {
    // An empty selectedPeer never equals an id, so with no conversation selected the button opens
    // saved messages. A focused right pane also means open, even when the selected peer is the
    // saved-messages id.
    if (!rightPaneFocused && selectedPeer == savedMessagesId) return SavedMessagesAction::clearToHome;
    return SavedMessagesAction::open;
}

FriendChip::FriendChip(const FriendChipState& chip, bool selected, QWidget* parent)
    : QWidget(parent), _chip(chip), _selected(selected) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(chip.name);
    new TarvexTooltip(this, chip.name);
    auto* avatar = new TarvexAvatar(avatarOptions(chip.peerId, 24, chip.name), this);
    avatar->setFixedSize(24, 24);
    // The avatar must not take the mouse, or a click on it would miss the chip's own release
    // handler.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    avatar->move(6, 6);
    _avatar = avatar;
    // The unread count over the avatar's upper left: a child above the avatar, so it is not
    // painted beneath it.
    if (const QString count = badgeText(); !count.isEmpty()) {
        auto* badge = new QLabel(count, this);
        badge->setObjectName(QStringLiteral("unreadBadge"));
        badge->setFont(TarvexTypography::caption().withSize(9).withWeight(700).font());
        badge->setAlignment(Qt::AlignCenter);
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        setThemeStyleSheet(badge, [](const TarvexTheme& t) {
            return QStringLiteral(
                       "QLabel { background: %1; color: white; border: 1px solid %2; border-radius: 8px; "
                       "padding: 0 3px; }")
                .arg(t.danger.name(), t.surface.name());
        });
        // The fixed height and the minimum width are both 16, which with the 8-pixel radius makes
        // a short count a circle; longer counts widen it to a pill. The size is settled only after
        // the font and style sheet are set, since adjustSize depends on them.
        badge->setFixedHeight(16);
        badge->setMinimumWidth(16);
        badge->adjustSize();
        badge->move(1, 1);
        badge->raise();
    }
    setFixedHeight(36);
}

QString FriendChip::badgeText() const {
    return _chip.unread > 0 ? countBadgeText(_chip.unread) : QString();
}

QSize FriendChip::sizeHint() const {
    // The font must match the one in paintEvent, including the heavier weight for unread chips, or
    // the measured name would not fit what is drawn. A name 50 pixels wide gives 6 + 24 + 6 + 50 +
    // 8 = 94, and any name of 72 or more gives 116.
    const QFontMetrics metrics(
        TarvexTypography::caption().withSize(11).withWeight(_chip.unread > 0 ? 600 : 400).font());
    const int name = std::min(metrics.horizontalAdvance(_chip.name), kNameWidth);
    return {6 + 24 + 6 + name + 8, 36};
}

void FriendChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Laid out at zoom 1 in a painter scaled by the zoom.
    const double s = PanelScale::of(this);
    const QRectF area = PanelScale::scalePainter(p, this);
    p.setRenderHint(QPainter::Antialiasing);
    const TarvexTheme& theme = TarvexTheme::of(this);
    if (_selected || _hovered) {
        p.setPen(Qt::NoPen);
        p.setBrush(_selected ? withAlpha(theme.accent, 0.15) : theme.surfaceAlt);
        p.drawRoundedRect(area.adjusted(0, 2, 0, -2), 8, 8);
    }
    // The avatar's geometry is in widget pixels while the painter is already scaled, so it is
    // divided by the zoom: at zoom 1.5, a position of 9 and a side of 36 become 6 and 24.
    const QRectF avatar(QRectF(_avatar->geometry()).topLeft() / s, QRectF(_avatar->geometry()).size() / s);
    // Presence at the lower right, on a disc of the bar's colour.
    const QRectF disc(avatar.right() - 6, avatar.bottom() - 6, 10, 10);
    paintPresenceDot(p, theme, paintPresenceDisc(p, theme, disc), _chip.online);
    const QFont nameFont = PanelScale::paintFont(
        TarvexTypography::caption().withSize(11).withWeight(_chip.unread > 0 ? 600 : 400));
    p.setFont(nameFont);
    p.setPen(_selected ? theme.textPrimary : theme.textSecondary);
    const QString shown = QFontMetrics(nameFont).elidedText(_chip.name, Qt::ElideRight, kNameWidth);
    p.drawText(QRectF(avatar.right() + 6, 0, kNameWidth, area.height()), Qt::AlignVCenter | Qt::AlignLeft,
               shown);
    if (hasFocus()) {
        p.setPen(QPen(theme.accent, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(area.adjusted(1, 3, -1, -3), 8, 8);
    }
}

void FriendChip::enterEvent(QEnterEvent*) {
    _hovered = true;
    update();
}

void FriendChip::leaveEvent(QEvent*) {
    _hovered = false;
    update();
}

void FriendChip::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the chip cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

void FriendChip::keyPressEvent(QKeyEvent* event) {
    if (isActivationKey(event->key())) {
        emit clicked();
        return;
    }
    // Keys that do not activate the chip go to the base class, which leaves them for the parent to
    // handle.
    QWidget::keyPressEvent(event);
}

FriendsBar::FriendsBar(QWidget* parent) : QWidget(parent) {
    setObjectName("friendsBar");
    _hold = new PointerHold(this);
    connect(_hold, &PointerHold::letGo, this, [this] {
        // The order is empty while the no-friends label is shown, and then there is nothing to
        // reorder.
        if (_chipOrder) rebuildChips();
    });
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    // The bottom margin of 1 leaves the last pixel row free for the border line drawn in
    // paintEvent.
    row->setContentsMargins(8, 0, 8, 1);
    row->setSpacing(6);
    _addFriend =
        new GlyphButton(ShellGlyph::addPerson, QStringLiteral("Add Friend"), QSize(32, 32), 18, this);
    _addFriend->setAccessibleName(QStringLiteral("Add friend"));
    _addFriend->setCornerRadius(4);
    _badge = new RequestBadge(_addFriend);
    _badge->move(_addFriend->width() - 17, -1);
    row->addWidget(_addFriend);
    row->addWidget(divider(this));
    _chipArea = new QHBoxLayout();
    _chipArea->setContentsMargins(0, 0, 0, 0);
    row->addLayout(_chipArea, 1);
    row->addWidget(divider(this));
    _saved =
        new GlyphButton(ShellGlyph::savedMessages, QStringLiteral("Saved messages"), QSize(32, 32), 18, this);
    _conferences =
        new GlyphButton(ShellGlyph::conference, QStringLiteral("Conferences"), QSize(32, 32), 18, this);
    _help = new GlyphButton(ShellGlyph::help, QStringLiteral("Help"), QSize(32, 32), 18, this);
    for (GlyphButton* button : {_saved, _conferences, _help}) {
        button->setCornerRadius(4);
        row->addWidget(button);
    }
    connect(_addFriend, &GlyphButton::clicked, this, &FriendsBar::addFriendClicked);
    connect(_saved, &GlyphButton::clicked, this, [this] {
        // Inert until the identity, and with it the saved-messages conversation, is known.
        if (_state.savedMessagesId) emit savedMessagesClicked(*_state.savedMessagesId);
    });
    connect(_conferences, &GlyphButton::clicked, this,
            [this] { emit conferencesClicked(_state.conferenceTabOpen); });
    connect(_help, &GlyphButton::clicked, this, &FriendsBar::helpClicked);
    // Has to come last, because setState colours the buttons and fills the badge created above.
    // _built is still false here, so the chip area is built even though the default state equals
    // _state.
    setState({});
}

void FriendsBar::setState(const FriendsBarState& state) {
    // Compared before _state is overwritten. Changes to the other fields, such as a new request
    // count or an opened help panel, leave the chip widgets alone; friendsLoaded counts because
    // the empty label's text depends on it.
    const bool chipsChanged = !_built || state.chips != _state.chips ||
                              state.selectedPeerId != _state.selectedPeerId ||
                              state.friendsLoaded != _state.friendsLoaded;
    _state = state;
    _built = true;
    const TarvexTheme& theme = TarvexTheme::of(this);
    auto* badge = static_cast<RequestBadge*>(_badge);
    badge->text = requestBadgeText();
    badge->setVisible(!badge->text.isEmpty());
    badge->update();
    // Two empty optionals compare equal, so without the first test the button would be accented
    // when neither an id nor a selection is known.
    _saved->setColor(state.savedMessagesId && state.savedMessagesId == state.selectedPeerId
                         ? theme.accent
                         : theme.textSecondary);
    _conferences->setColor(state.conferenceTabOpen ? theme.accent : theme.textSecondary);
    _help->setColor(state.helpPanelOpen ? theme.accent : theme.textSecondary);
    if (chipsChanged) rebuildChips();
}

QString FriendsBar::requestBadgeText() const {
    return _state.pendingRequests > 0 ? QString::number(_state.pendingRequests) : QString();
}

QString FriendsBar::emptyText() const {
    return _empty ? _empty->text() : QString();
}

QList<FriendChip*> FriendsBar::chips() const {
    // The search is recursive because the chips are nested in the row's content, each wrapped in a
    // ContextMenuTarget.
    return _chipBox ? _chipBox->findChildren<FriendChip*>() : QList<FriendChip*>();
}

void FriendsBar::rebuildChips() {
    // The chip whose click opened its conversation is still handling it.
    discardLater(_chipBox);
    _chipBox = nullptr;
    discardLater(_empty);
    _empty = nullptr;
    if (_state.chips.isEmpty()) {
        // With no chips shown there is no order to preserve, so the next non-empty list starts in
        // its own order even if the bar is held.
        _chipOrder.reset();
        _empty = new QLabel(_state.friendsLoaded ? QStringLiteral("No friends yet") : QString(), this);
        _empty->setFont(TarvexTypography::caption().font());
        setThemeInk(_empty, &TarvexTheme::textSecondary);
        _chipArea->addWidget(_empty, 1);
        showRebuilt(this);
        return;
    }
    auto* row = new EdgeScrollRow(QStringLiteral("friends"), this);
    row->setAccessibleName(QStringLiteral("friends"));
    BareScroll scroll{row->area(), row->content(), row->layout()};
    scroll.layout->setSpacing(4);
    // A chip never moves under the pointer or a press: the order waits until the bar is let go.
    QList<FriendChipState> chips = _state.chips;
    QStringList ownOrder;
    for (const FriendChipState& chip : chips) ownOrder << chip.peerId;
    // The order on screen is kept only if chips were already shown and the bar is held; otherwise
    // the state's order applies.
    const QStringList shownOrder = _chipOrder && _hold->held() ? heldOrder(ownOrder, *_chipOrder) : ownOrder;
    // Only the local copy is sorted. _state.chips keeps its own order, which the rebuild after
    // letting go needs in order to return to it.
    std::stable_sort(chips.begin(), chips.end(), [&](const FriendChipState& a, const FriendChipState& b) {
        return shownOrder.indexOf(a.peerId) < shownOrder.indexOf(b.peerId);
    });
    _chipOrder = shownOrder;
    // Requests the letGo signal only when the displayed order differs from the state's, since
    // otherwise no later rebuild is needed.
    if (shownOrder != ownOrder) _hold->notifyWhenLetGo();
    for (const FriendChipState& chip : chips) {
        auto* view = new FriendChip(chip, chip.peerId == _state.selectedPeerId, nullptr);
        // The lambdas outlive this loop and the local list, so they capture a copy of the id
        // instead of a reference to the chip.
        const QString id = chip.peerId;
        connect(view, &FriendChip::clicked, this, [this, id] { emit friendClicked(id); });
        auto* target = new ContextMenuTarget(
            view,
            {[this, id](QPoint anchor) { emit friendMenuRequested(id, globalFromOverlay(this, anchor)); },
             QStringLiteral("Conversation actions")},
            scroll.content);
        scroll.layout->addWidget(target);
    }
    // Takes up the spare width so that a few chips stay packed at the left.
    scroll.layout->addStretch(1);
    _chipBox = row;
    _chipArea->addWidget(_chipBox, 1);
    showRebuilt(this);
}

void FriendsBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const TarvexTheme& theme = TarvexTheme::of(this);
    QColor surface = theme.surface;
    // Forces the background opaque even when the theme's surface colour has transparency.
    surface.setAlphaF(1);
    p.fillRect(rect(), surface);
    p.fillRect(QRect(0, height() - 1, width(), 1), theme.border);
}

}  // namespace tarvex

#include "moc_friends_bar.cpp"
