/*
 * Shows friends, favourites and pending requests in a tabbed card and lets the user act on them.
 * Each tab builder returns a widget and stores a refresh closure that refills its changing parts;
 * when a provider changes, the strip is rebuilt and that closure runs, while a tab switch replaces
 * the content widget as a whole. Buttons start detached coroutines on the providers, and a
 * successful result comes back as a state change rather than through a direct edit of the rows.
 * The input and text rules are free functions without widgets. An opener registered for the route
 * puts the card into a dialog.
 */
#include "ui/common/people/friends_manager.h"
#include "ui/common/people/friend_request_texts.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

#include "bridge/api/network.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "ui/common/frame/dialog_parts.h"
#include "ui/common/people/people_dialogs.h"
#include "ui/common/shell_rules.h"
#include "ui/components/discard_later.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/picture_binding.h"
#include "ui/components/edge_scroll_row.h"
#include "ui/components/status_dot.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "ui/routes/screen_registry.h"
#include "ui/routes/shell_navigator.h"
#include "tarvex/log_area.h"
#include "ui/components/tarvex_ui_scale.h"

namespace tarvex {

namespace {

// Tells a peer ID from a nickname by how it starts, case included. A nickname that keeps to the
// rule quoted in nicknameClaimError has no capitals, so it cannot be mistaken for an ID.
constexpr char kPeerIdPrefix[] = "12D3KooW";

QLabel* text(const QString& value, double size, const QColor& color, int weight = QFont::Normal) {
    return textLabel(value, size, color, weight);
}

// Empties a layout, nested layouts included, but leaves the layout itself for refilling. Stretches
// go too, so callers add theirs again after each call.
void clear(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Handed to discardLater instead of being deleted here, because a refill can start inside
        // a handler of one of these widgets, such as a tab's own click.
        if (QWidget* w = item->widget()) discardLater(w);
        // For a nested layout the item and the layout are the same object. Its contents are
        // cleared first, and the delete below then frees it once.
        if (QLayout* inner = item->layout()) clear(inner);
        delete item;
    }
}

// A centred notice for an empty list.
QWidget* emptyNotice(const QString& heading, const QString& caption = {}) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    // Equal stretches above and below the labels keep the notice in the vertical middle of
    // whatever height it gets.
    column->addStretch(1);
    QLabel* head = text(heading, 14, theme.textSecondary, QFont::DemiBold);
    head->setAlignment(Qt::AlignCenter);
    column->addWidget(head);
    if (!caption.isEmpty()) {
        QLabel* sub = text(caption, 12, theme.textMuted);
        sub->setAlignment(Qt::AlignCenter);
        column->addWidget(sub);
    }
    column->addStretch(1);
    return box;
}

// One tab of the strip: its label and, when given, a count pill (danger-filled when highlighted).
class TabButton : public QWidget {
  public:
    // The values are fixed for the button's lifetime; a new count or selection comes from
    // FriendsManager::rebuildTabs making new buttons.
    TabButton(QString label, std::optional<int> count, bool selected, bool highlight,
              std::function<void()> onTap)
        : _label(std::move(label)),
          _count(count),
          _selected(selected),
          _highlight(highlight),
          _onTap(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(_label);
        setFixedHeight(40);
        // Keeps the layout from squeezing the label. A strip wider than the card then scrolls
        // instead.
        ZoomedMetrics::setMeasuredMinimumWidth(this, sizeHint().width());
    }
    QSize sizeHint() const override {
        QFont font = TarvexTypography::body().withSize(12).font();
        // Ten units on each side of the label, and 26 more for a pill. A label 48 wide with a
        // count gives 48 + 20 + 26 = 94; paintEvent puts the label at 10 and the pill at 14 + 48 =
        // 62, so keep both methods in step.
        int width = QFontMetrics(font).horizontalAdvance(_label) + 20;
        if (_count) width += 26;
        return {width, 40};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor color = _selected ? theme.accentText : theme.textSecondary;
        QFont font = TarvexTypography::body().withSize(12).font();
        font.setWeight(_selected ? QFont::DemiBold : QFont::Normal);
        p.setFont(font);
        p.setPen(color);
        const int labelWidth = QFontMetrics(font).horizontalAdvance(_label);
        p.drawText(QRect(10, 0, labelWidth + 2, height()), Qt::AlignVCenter, _label);
        if (_selected) p.fillRect(QRect(6, height() - 2, width() - 12, 2), theme.accent);
        // No pill without a count, which differs from a count of zero: that one is drawn as 0.
        if (!_count) return;
        const QString value = QString::number(*_count);
        QFont small = TarvexTypography::body().withSize(10).font();
        small.setWeight(QFont::DemiBold);
        // The pill is centred in the height and at least 18 wide, so a single digit gets an almost
        // round one. A number 20 wide makes it 30.
        const QRectF pill(14 + labelWidth, height() / 2.0 - 8,
                          std::max(18, QFontMetrics(small).horizontalAdvance(value) + 10), 16);
        QColor fill = _highlight ? theme.danger : color;
        // Without the highlight the pill is a light tint of the label's own colour, which lets the
        // number be drawn in that colour at full strength.
        if (!_highlight) fill.setAlphaF(0.15);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(pill, 8, 8);
        p.setFont(small);
        p.setPen(_highlight ? QColor(Qt::white) : color);
        p.drawText(pill, Qt::AlignCenter, value);
    }
    // The callback may rebuild the strip and discard this very button, so nothing here touches the
    // members after calling it.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (rect().contains(event->position().toPoint()) && _onTap) _onTap();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Space) && _onTap) _onTap();
    }

  private:
    QString _label;
    std::optional<int> _count;
    bool _selected;
    bool _highlight;
    std::function<void()> _onTap;
};

// Avatar, name (the shown name unless `shown` gives one) and a line beneath it; the row's buttons
// go in `trailing`.
QWidget* personRow(AppState& state, const QString& peerId, const QString& below, const QColor& belowColor,
                   double avatarSize, QHBoxLayout** trailing, const QString& shown = {}) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* row = new QWidget();
    // The object name carries the raw peer ID, so a row can be found by it whatever name is
    // displayed.
    row->setObjectName(QStringLiteral("person:") + peerId);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 4, 8, 4);
    line->setSpacing(10);
    // The avatar and the default name are looked up by the identity behind the peer ID, while the
    // tooltip and the object name keep the ID as given.
    const QString identity = state.peerDirectory().identityOf(peerId);
    line->addWidget(boundPeerAvatar(state, identity, avatarSize));
    auto* names = new QVBoxLayout();
    names->setSpacing(0);
    QLabel* name = text(shown.isEmpty() ? state.peerDirectory().displayNameFor(identity) : shown, 13,
                        theme.textPrimary, QFont::Medium);
    name->setToolTip(peerId);
    // A small minimum lets a long name give way in a narrow card, so the row's buttons stay in
    // view.
    name->setMinimumWidth(40);
    names->addWidget(name);
    QLabel* underName = text(below, 10, belowColor);
    underName->setObjectName(QStringLiteral("personBelow"));
    names->addWidget(underName);
    // The names take up the spare width, which pushes whatever the caller adds through `trailing`
    // to the right edge.
    line->addLayout(names, 1);
    *trailing = line;
    return row;
}

// The label doubles as the tooltip and the accessible name. Callers that later swap the label for
// a symbol or an icon therefore keep the words for hovering and for screen readers.
TarvexButton* iconButton(const QString& label, const QString& objectName, TarvexButtonVariant variant,
                         std::function<void()> run) {
    auto* button = new TarvexButton(label, variant, std::move(run));
    button->setCompact(true);
    button->setToolTip(label);
    button->setAccessibleName(label);
    button->setObjectName(objectName);
    return button;
}

// Runs a provider operation for a button and turns a thrown error into a log line and a toast. The
// parameters are taken by value because the coroutine outlives the call that started it, and with
// it the button's handler.
QCoro::Task<void> guarded(QPointer<QWidget> context, QCoro::Task<void> operation, QString failure) {
    try {
        co_await operation;
    } catch (const std::exception& e) {
        logs::app.warning() << "" + failure + ": " + QString::fromUtf8(e.what());
        // The manager may have been closed while the operation ran. The log line is written either
        // way, but the toast needs a living widget.
        if (context) TarvexToast::show(context, failure, TarvexToastType::error);
    }
}

// Catches the failure itself because it is started detached, with no caller left waiting to handle
// it. The row disappears through the providers' change signals, not from here.
QCoro::Task<void> removeListedFriend(AppState& state, QPointer<QWidget> context, QString peerId) {
    try {
        auto removing = removeFriendEverywhere(state, peerId);
        co_await removing;
    } catch (const std::exception&) {
        if (context)
            TarvexToast::show(context, QStringLiteral("Could not remove friend"), TarvexToastType::error);
    }
}

// Runs one submission from the add tab: it announces a nickname lookup, sends the request, then
// reports on the field. Only the guarded pointer to the field is kept, since the user may switch
// tabs or close the dialog before the answer arrives.
QCoro::Task<void> sendRequest(AppState& state, QPointer<TarvexTextField> field, QString input) {
    const FriendTarget kind = friendTargetOf(input);
    if (kind == FriendTarget::nickname && field)
        TarvexToast::show(field, QStringLiteral("Looking up nickname..."), TarvexToastType::success);
    FriendRequestSent sent = FriendRequestSent::none;
    try {
        auto sending = sendFriendRequest(state, input);
        sent = co_await sending;
    } catch (const std::exception& e) {
        logs::app.warning() << "Friend request failed: " + QString::fromUtf8(e.what());
        if (field) TarvexToast::show(field, QStringLiteral("Could not send request"), TarvexToastType::error);
        // A failed request leaves the typed text in place, so the user can try again without
        // entering it anew.
        co_return;
    }
    // Blank input ends here without a message, and so does an answer that arrives after the field
    // has gone.
    if (!field || sent == FriendRequestSent::none) co_return;
    if (sent == FriendRequestSent::ownId) {
        field->setErrorText(QStringLiteral("That is your own peer ID"));
        // The text stays, so the message stands beside the ID it is about.
        co_return;
    }
    // The error is cleared along with the text, otherwise a message from an earlier attempt would
    // outlive a request that worked.
    field->setText(QString());
    field->setErrorText(std::nullopt);
    // A nickname request already showed its toast when the lookup began, so only the peer ID case
    // confirms here.
    if (sent == FriendRequestSent::peerId)
        TarvexToast::show(field, QStringLiteral("Friend request sent"), TarvexToastType::success);
}

}  // namespace

// Sorts the input by its form alone, after trimming, without checking that the ID or the nickname
// exists. Two spaces give none, " 12D3KooWabc" gives peerId and "blue_fox" gives nickname.
FriendTarget friendTargetOf(const QString& input) {
    const QString trimmed = input.trimmed();
    if (trimmed.isEmpty()) return FriendTarget::none;
    return trimmed.startsWith(QLatin1String(kPeerIdPrefix)) ? FriendTarget::peerId : FriendTarget::nickname;
}

// Sends the request along the path that fits the input and returns which path it was, leaving
// messages to the caller. Failures of the awaited calls pass through as exceptions, so callers
// need a catch.
QCoro::Task<FriendRequestSent> sendFriendRequest(AppState& state, QString input) {
    const QString target = input.trimmed();
    const FriendTarget kind = friendTargetOf(target);
    if (kind == FriendTarget::none) co_return FriendRequestSent::none;
    if (kind == FriendTarget::peerId) {
        // Checked before anything is sent, so the own ID never leaves as a request. A nickname is
        // not compared with the user's own here.
        if (target == state.identityProvider().state().ownId()) co_return FriendRequestSent::ownId;
        auto sending = state.friendsProvider().sendRequest(target);
        co_await sending;
        co_return FriendRequestSent::peerId;
    }
    auto looking = api::sendFriendRequestByNickname(target.toStdString());
    co_await looking;
    // The nickname request goes straight to the bridge and past the friends provider. Reloading
    // afterwards is what brings the new request into its state and so into the outgoing tab.
    auto reloading = state.friendsProvider().loadAll();
    co_await reloading;
    co_return FriendRequestSent::nickname;
}

// Translates the two known error codes into words and gives any other code one general sentence,
// so a raw code does not reach the user.
QString nicknameClaimError(const QString& error) {
    if (error == QStringLiteral("taken")) return QStringLiteral("That nickname is already taken");
    if (error == QStringLiteral("invalid"))
        return QStringLiteral("Nickname must be 3-20 chars: lowercase letters, numbers, underscores");
    return QStringLiteral("Failed to claim nickname");
}

// Matches a part of the name or the ID, ignoring case. A blank query matches everything, and the
// full ID is searched, so characters hidden by the ellipsis in the row still find it.
bool requestMatches(const QString& query, const QString& displayName, const QString& peerId) {
    const QString q = query.trimmed().toLower();
    return q.isEmpty() || displayName.toLower().contains(q) || peerId.toLower().contains(q);
}

QString elidedPeerId(const QString& peerId) {
    // A shortened ID has 12 + 1 + 6 = 19 characters, so with the limit at 20 shortening always
    // saves something: 20 characters stay whole, 21 become 19.
    if (peerId.size() <= 20) return peerId;
    return peerId.left(12) + QChar(0x2026) + peerId.right(6);
}

RequestRowTexts requestRowTexts(const QString& name, const QString& peerId, bool incoming) {
    const QString status = incoming ? QStringLiteral("Wants to be friends") : QStringLiteral("Request sent");
    // A name of nothing but spaces counts as missing. The shortened ID then takes the name's place
    // and is not repeated in the line below.
    if (name.trimmed().isEmpty()) return {elidedPeerId(peerId), status};
    return {name, status + QStringLiteral(" \u00b7 ") + elidedPeerId(peerId)};
}

// Builds the fixed frame of header, tab strip and body, then connects the providers and fills the
// strip and the first tab. The frame stays for the manager's lifetime; only the strip's buttons
// and the body's content are replaced later.
FriendsManager::FriendsManager(AppState& state, ShellNavigator& navigator, QWidget* parent)
    : QWidget(parent), _state(state), _navigator(navigator) {
    setObjectName(QStringLiteral("friendsManager"));
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(4, 0, 0, 0);
    header->addWidget(text(QStringLiteral("Friends"), 16, theme.textPrimary, QFont::DemiBold));
    header->addStretch(1);
    // Only asks to be closed. The manager does not know what holds it, so the owner has to connect
    // closeRequested.
    auto* close = new TarvexButton(QString(), TarvexButtonVariant::ghost, [this] { emit closeRequested(); });
    close->setIcon(KitIcon::close);
    close->setAccessibleName(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("closeFriends"));
    header->addWidget(close);
    column->addLayout(header);
    // The tabs scroll sideways when the card is too narrow for them, never widening the card.
    auto* tabs = new EdgeScrollRow(QStringLiteral("tabs"), this);
    _tabs = tabs->content();
    _tabs->layout()->setContentsMargins(0, 0, 0, 0);
    _tabs->layout()->setSpacing(2);
    column->addWidget(tabs);
    _body = new QVBoxLayout();
    _body->setContentsMargins(0, 8, 0, 0);
    column->addLayout(_body, 1);
    for (StateHolder* holder : std::initializer_list<StateHolder*>{
             &state.friendsProvider(), &state.favouriteFriendsProvider(), &state.onlineIdentitiesProvider(),
             &state.profileProvider(), &state.localNicknameProvider(), &state.temporaryNicknameProvider()}) {
        // Refills the current tab in place instead of calling rebuildContent, so a search text or
        // a half-typed ID survives changes such as a friend coming online. With `this` as the
        // context, the connection ends with the manager.
        connect(holder, &StateHolder::changed, this, [this] {
            rebuildTabs();
            if (_refresh) _refresh();
        });
    }
    rebuildTabs();
    rebuildContent();
}

// Lets the opener make the dialog wide enough for the tabs to show without scrolling.
int FriendsManager::tabsWidth() const {
    return _tabs->sizeHint().width();
}

void FriendsManager::setTab(FriendsTab tab) {
    // Choosing the open tab again does nothing, which keeps its search text and scroll position as
    // they are.
    if (tab == _tab) return;
    _tab = tab;
    rebuildTabs();
    rebuildContent();
}

// Replaces all the buttons so that counts, selection and highlight come from one reading of the
// state. It runs on provider changes and on tab switches.
void FriendsManager::rebuildTabs() {
    clear(_tabs->layout());
    const FriendsState& friends = _state.friendsProvider().state();
    int incoming = 0;
    int outgoing = 0;
    for (const FriendInfo& f : friends.friends) {
        // Friends with another status are left out. Among the pending ones, any direction other
        // than "incoming" counts as outgoing.
        if (f.status != QStringLiteral("pending")) continue;
        (f.direction == QStringLiteral("incoming") ? incoming : outgoing) += 1;
    }
    const struct {
        FriendsTab tab;
        QString label;
        std::optional<int> count;
        bool highlight;
        const char* name;
    } kTabs[] = {
        {FriendsTab::friends, QStringLiteral("Friends"), int(_state.sortedFriendsProvider().state().size()),
         false, "friends"},
        {FriendsTab::favourites, QStringLiteral("Favourites"),
         int(_state.favouriteFriendsProvider().state().size()), false, "favourites"},
        {FriendsTab::incoming, QStringLiteral("Incoming"), incoming, incoming > 0, "incoming"},
        {FriendsTab::outgoing, QStringLiteral("Outgoing"), outgoing, false, "outgoing"},
        {FriendsTab::add, QStringLiteral("Add Friend"), std::nullopt, false, "add"},
    };
    auto* row = static_cast<QBoxLayout*>(_tabs->layout());
    for (const auto& t : kTabs) {
        // Copied so that the lambda holds the value itself: the array it comes from is gone when
        // the button is pressed.
        const FriendsTab tab = t.tab;
        auto* button =
            new TabButton(t.label, t.count, _tab == tab, t.highlight, [this, tab] { setTab(tab); });
        button->setObjectName(QStringLiteral("tab:") + QLatin1String(t.name));
        row->addWidget(button);
        // Shown at once, because a widget added to a parent that is already visible stays hidden
        // until it is shown.
        button->show();
    }
    row->addStretch(1);
}

void FriendsManager::rebuildContent() {
    // Emptied before the old content goes, so no refresh can run for a tab that is being replaced.
    // The builder called below sets the new closure.
    _refresh = {};
    if (_content) discardLater(_content);
    switch (_tab) {
        case FriendsTab::friends:
            _content = friendsTab();
            break;
        case FriendsTab::favourites:
            _content = favouritesTab();
            break;
        case FriendsTab::incoming:
            _content = requestsTab(true);
            break;
        case FriendsTab::outgoing:
            _content = requestsTab(false);
            break;
        case FriendsTab::add:
            _content = addTab();
            break;
    }
    _body->addWidget(_content);
    _content->show();
}

// The box is built once, and the closure refills its list each time a provider changes.
QWidget* FriendsManager::friendsTab() {
    auto* box = new QWidget();
    box->setObjectName(QStringLiteral("friendsTab"));
    auto* list = new QVBoxLayout(box);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(2);
    QPointer<QWidget> guard(box);
    _refresh = [this, list, guard] {
        // The list layout belongs to the box. The closure lives in the manager, so it checks that
        // the box still exists before touching the layout.
        if (!guard) return;
        clear(list);
        const auto& friends = _state.sortedFriendsProvider().state();
        if (friends.empty()) {
            list->addWidget(emptyNotice(QStringLiteral("No friends yet"),
                                        QStringLiteral("Add a friend by their peer ID")));
            return;
        }
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        const QStringList& favourites = _state.favouriteFriendsProvider().state();
        AppState* s = &_state;
        ShellNavigator* nav = &_navigator;
        for (const FriendInfo& f : friends) {
            const QString peerId = f.peerId;
            const bool online = _state.onlineIdentitiesProvider().isOnline(peerId);
            QHBoxLayout* trailing = nullptr;
            QWidget* row =
                personRow(_state, peerId, online ? QStringLiteral("Online") : QStringLiteral("Offline"),
                          online ? theme.success : theme.textSecondary, 32, &trailing);
            // Closing the manager can delete it, so the button's handler checks this pointer first
            // and afterwards works from its captured copies of the navigator and the ID.
            QPointer<FriendsManager> self(this);
            trailing->addWidget(iconButton(QStringLiteral("Message"), QStringLiteral("message:") + peerId,
                                           TarvexButtonVariant::ghost, [self, nav, peerId] {
                                               if (!self) return;
                                               // The manager asks to close before the conversation
                                               // opens, so the new screen does not come up behind
                                               // its dialog.
                                               emit self->closeRequested();
                                               nav->open(ScreenRoute::of(RouteKind::conversation,
                                                                         ConversationKey::direct(peerId)));
                                           }));
            const bool favourite = favourites.contains(peerId);
            TarvexButton* star = iconButton(
                favourite ? QStringLiteral("Remove from favourites") : QStringLiteral("Add to favourites"),
                QStringLiteral("favourite:") + peerId, TarvexButtonVariant::ghost,
                [s, peerId] { startDetached(s->favouriteFriendsProvider().toggle(peerId)); });
            // Replaces just the visible text; the tooltip and the accessible name keep the words
            // that say what a press will do.
            star->setLabel(favourite ? QStringLiteral("★") : QStringLiteral("☆"));
            trailing->addWidget(star);
            TarvexButton* remove =
                iconButton(QStringLiteral("Remove friend"), QStringLiteral("remove:") + peerId,
                           TarvexButtonVariant::ghost, [s, self, peerId] {
                               startDetached(removeListedFriend(*s, QPointer<QWidget>(self), peerId));
                           });
            remove->setIcon(KitIcon::trash);
            // The label is emptied so that the icon stands alone, while the words stay in the
            // tooltip and the accessible name.
            remove->setLabel(QString());
            remove->setDestructive(true);
            trailing->addWidget(remove);
            list->addWidget(row);
        }
        // Takes up the spare height, so a short list stays at the top instead of spreading out.
        list->addStretch(1);
    };
    _refresh();
    return box;
}

namespace {

// The favourites in their order; a row dragged by its handle moves to where it is dropped.
class FavouritesList : public QWidget {
  public:
    // Builds one row for each shown ID in the same order, so an index into _rows is also an index
    // into _shown. The dragging code relies on that.
    FavouritesList(AppState& state, QStringList shown) : _state(state), _shown(std::move(shown)) {
        auto* list = new QVBoxLayout(this);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(2);
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        AppState* s = &state;
        for (const QString& peerId : _shown) {
            const bool online = state.onlineIdentitiesProvider().isOnline(peerId);
            QHBoxLayout* trailing = nullptr;
            QWidget* row =
                personRow(state, peerId, online ? QStringLiteral("Online") : QStringLiteral("Offline"),
                          online ? theme.success : theme.textSecondary, 28, &trailing);
            auto* handle = new QLabel(QStringLiteral("⠿"));
            handle->setObjectName(QStringLiteral("handle:") + peerId);
            handle->setCursor(Qt::OpenHandCursor);
            // Mouse events on the handle go through this list's eventFilter, so only the handle
            // starts a drag and the row's button works as usual.
            handle->installEventFilter(this);
            // Placed before the avatar, at the row's left edge.
            static_cast<QHBoxLayout*>(row->layout())->insertWidget(0, handle);
            trailing->addWidget(
                iconButton(QStringLiteral("Remove from favourites"), QStringLiteral("unfavourite:") + peerId,
                           TarvexButtonVariant::ghost,
                           [s, peerId] { startDetached(s->favouriteFriendsProvider().remove(peerId)); }));
            _rows << row;
            list->addWidget(row);
        }
        list->addStretch(1);
    }

    // Moves the shown favourite at `from` to the shown position `to`, keeping hidden ids in place
    // relative to the others.
    void move(int from, int to) {
        // Rejects a drop on the same place and any index outside the shown list, so an empty or
        // shortened list cannot be read out of range.
        if (from == to || from < 0 || to < 0 || from >= _shown.size() || to >= _shown.size()) return;
        const QStringList& stored = _state.favouriteFriendsProvider().state();
        // Shown positions are translated through the IDs. With a, x, b, c stored and x hidden,
        // moving shown position 2 (c) to 0 becomes stored position 3 to 0.
        const int storedFrom = int(stored.indexOf(_shown[from]));
        const int storedTo = int(stored.indexOf(_shown[to]));
        // The stored list may have changed since these rows were built. If either ID has gone from
        // it, the drop has no effect.
        if (storedFrom < 0 || storedTo < 0) return;
        startDetached(_state.favouriteFriendsProvider().reorder(storedFrom, storedTo));
    }

  protected:
    // Turns a press and a release on a handle into a move. Qt delivers the release to the widget
    // that took the press, so it arrives here even when the pointer has moved over another row.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* handle = qobject_cast<QWidget*>(watched);
        if (!handle) return false;
        if (event->type() == QEvent::MouseButtonPress) {
            for (int i = 0; i < _rows.size(); ++i) {
                // The handle is known only as a widget, so its row is found as the one that
                // contains it.
                if (_rows[i]->isAncestorOf(handle)) _dragging = i;
            }
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease && _dragging >= 0) {
            // The event's own position is relative to the handle; going through the global
            // position gives one that compares with the rows' geometry.
            const QPoint at = mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            // The first row whose bottom lies below the pointer wins. With bottoms at 40, 82 and
            // 124, a release at 60 picks row 1, and one at 300 keeps this default, the last row.
            int target = int(_rows.size()) - 1;
            for (int i = 0; i < _rows.size(); ++i) {
                if (at.y() < _rows[i]->geometry().bottom()) {
                    target = i;
                    break;
                }
            }
            const int from = _dragging;
            // Reset before the move, so a further release without a press cannot repeat it.
            _dragging = -1;
            move(from, target);
            return true;
        }
        return false;
    }

  private:
    AppState& _state;
    QStringList _shown;
    QList<QWidget*> _rows;
    int _dragging = -1;
};

}  // namespace

QWidget* FriendsManager::favouritesTab() {
    auto* box = new QWidget();
    box->setObjectName(QStringLiteral("favouritesTab"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    QPointer<QWidget> guard(box);
    _refresh = [this, column, guard] {
        if (!guard) return;
        clear(column);
        // A favourite may refer to someone who is no longer a friend. Such IDs are left out of the
        // view but stay in the stored list, which is why FavouritesList has to translate
        // positions.
        std::set<QString> friends;
        for (const FriendInfo& f : _state.sortedFriendsProvider().state()) friends.insert(f.peerId);
        QStringList shown;
        // Walks the favourites rather than the friends, so the rows follow the order the user gave
        // them.
        for (const QString& id : _state.favouriteFriendsProvider().state()) {
            if (friends.count(id)) shown << id;
        }
        if (shown.isEmpty()) {
            column->addWidget(
                emptyNotice(QStringLiteral("No favourites yet"),
                            QStringLiteral("Star a friend in the Friends tab to add them here")));
            return;
        }
        // A new list is made on each refresh, so a finished drag shows its result through the
        // provider's change and not by moving rows.
        column->addWidget(new FavouritesList(_state, shown));
    };
    _refresh();
    return box;
}

// Rebuilds the rows for one direction, filtered by the search text. The caller has already dealt
// with having no requests at all and passes the query as typed.
void FriendsManager::fillRequests(QVBoxLayout* list, bool incoming, const QString& query) {
    clear(list);
    // The local nickname, else the name the request or profile gave; empty when neither did.
    const auto knownName = [this](const QString& id) -> QString {
        const auto& nicknames = _state.localNicknameProvider().state();
        if (const auto it = nicknames.find(id); it != nicknames.end() && !it->second.isEmpty())
            return it->second;
        const UserProfile* profile = _state.profileProvider().find(id.toStdString());
        return profile ? QString::fromStdString(profile->displayName) : QString();
    };
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    AppState* s = &_state;
    QPointer<QWidget> self(this);
    bool any = false;
    for (const FriendInfo& f : _state.friendsProvider().state().friends) {
        // The comparison yields true for incoming requests, so testing it against `incoming`
        // serves both tabs with one condition.
        if (f.status != QStringLiteral("pending") || (f.direction == QStringLiteral("incoming")) != incoming)
            continue;
        const QString peerId = f.peerId;
        const QString identity = _state.peerDirectory().identityOf(peerId);
        // The name is looked up by identity, but the text shows the peer ID that the request
        // carries.
        const RequestRowTexts texts = requestRowTexts(knownName(identity), peerId, incoming);
        // The search sees the same name as the row. For a request without a name that is the
        // shortened ID, and the full ID is searched as well.
        if (!requestMatches(query, texts.name, peerId)) continue;
        any = true;
        QHBoxLayout* trailing = nullptr;
        QWidget* row = personRow(_state, peerId, texts.below, theme.textSecondary, 32, &trailing, texts.name);
        if (incoming) {
            TarvexButton* accept =
                iconButton(QStringLiteral("Accept"), QStringLiteral("accept:") + peerId,
                           TarvexButtonVariant::filled, [s, self, peerId] {
                               // Failures are shown on the manager itself, not on the row, which
                               // may have been replaced by then.
                               startDetached(guarded(self, s->friendsProvider().acceptRequest(peerId),
                                                     QStringLiteral("Could not accept request")));
                           });
            // Set after iconButton, which used the short label, because a bare "Accept" says too
            // little when read out without the row.
            accept->setAccessibleName(QStringLiteral("Accept friend request"));
            accept->setIcon(KitIcon::check);
            trailing->addWidget(accept);
            TarvexButton* reject =
                iconButton(QStringLiteral("Reject"), QStringLiteral("reject:") + peerId,
                           TarvexButtonVariant::ghost, [s, self, peerId] {
                               startDetached(guarded(self, s->friendsProvider().rejectRequest(peerId),
                                                     QStringLiteral("Could not decline request")));
                           });
            reject->setAccessibleName(QStringLiteral("Reject friend request"));
            reject->setDestructive(true);
            trailing->addWidget(reject);
        } else {
            TarvexButton* cancel =
                iconButton(QStringLiteral("Cancel request"), QStringLiteral("cancel:") + peerId,
                           TarvexButtonVariant::ghost, [s, self, peerId] {
                               // Withdrawing one's own request uses the same provider call as
                               // declining someone else's; only the wording of the failure
                               // differs.
                               startDetached(guarded(self, s->friendsProvider().rejectRequest(peerId),
                                                     QStringLiteral("Could not cancel request")));
                           });
            cancel->setAccessibleName(QStringLiteral("Cancel friend request"));
            cancel->setDestructive(true);
            trailing->addWidget(cancel);
        }
        list->addWidget(row);
    }
    // requestsTab calls this only when a request in this direction exists, so an empty result
    // means that the search excluded them all.
    if (!any) list->addWidget(emptyNotice(QStringLiteral("No matches")));
    list->addStretch(1);
}

// The singular needs its own sentence because the verb changes with the number. Zero would read as
// a plural, but the notice is hidden at zero.
QString droppedRequestsText(std::uint32_t count) {
    return count == 1 ? QStringLiteral("1 request was dropped because too many were waiting.")
                      : QStringLiteral("%1 requests were dropped because too many were waiting.").arg(count);
}

// One builder serves both directions. The search field stands outside the refilled list, so it
// keeps its text and focus while the rows change beneath it.
QWidget* FriendsManager::requestsTab(bool incoming) {
    auto* box = new QWidget();
    box->setObjectName(incoming ? QStringLiteral("incomingTab") : QStringLiteral("outgoingTab"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    // Stays null for outgoing requests; the guarded pointer made from it then skips the notice in
    // the refresh.
    QLabel* dropped = nullptr;
    if (incoming) {
        dropped = text({}, 12, TarvexTheme::applicationTheme().textMuted);
        dropped->setObjectName(QStringLiteral("droppedRequestsNotice"));
        dropped->setWordWrap(true);
        dropped->hide();
        column->addWidget(dropped);
    }
    auto* emptyBox = new QVBoxLayout();
    column->addLayout(emptyBox);
    TarvexTextField::Options options;
    options.placeholder = incoming ? QStringLiteral("Search incoming requests...")
                                   : QStringLiteral("Search outgoing requests...");
    options.prefixIcon = KitIcon::search;
    options.dense = true;
    // Goes through the stored closure, which reads the field again, so typing and provider changes
    // take the same path.
    options.onChanged = [this](const QString&) {
        if (_refresh) _refresh();
    };
    auto* search = new TarvexTextField(options);
    search->setObjectName(QStringLiteral("requestSearch"));
    column->addWidget(search);
    auto* list = new QVBoxLayout();
    column->addLayout(list, 1);
    QPointer<TarvexTextField> field(search);
    QPointer<QWidget> guard(box);
    QPointer<QLabel> notice(dropped);
    _refresh = [this, incoming, list, emptyBox, field, guard, notice] {
        if (!guard || !field) return;
        if (notice) showDroppedRequests(notice);
        // Looks for any request in this direction regardless of the search. This separates having
        // no requests from having no matches.
        bool any = false;
        for (const FriendInfo& f : _state.friendsProvider().state().friends) {
            if (f.status == QStringLiteral("pending") &&
                (f.direction == QStringLiteral("incoming")) == incoming)
                any = true;
        }
        clear(emptyBox);
        // With nothing to search, the field is hidden and the notice takes its place. It is not
        // recreated, so its text is still there when a request arrives.
        field->setVisible(any);
        if (!any) {
            clear(list);
            emptyBox->addWidget(emptyNotice(incoming ? QStringLiteral("No incoming requests")
                                                     : QStringLiteral("No outgoing requests")));
            return;
        }
        fillRequests(list, incoming, field->text());
    };
    _refresh();
    return box;
}

// Says how many requests the core dropped while the manager is open, and tells the core that the
// user knows (on a later turn: the reset changes the friends' state, which refreshes this tab).
void FriendsManager::showDroppedRequests(QLabel* notice) {
    const std::uint32_t fresh = _state.friendsProvider().state().droppedRequests;
    // Adds the drops already reported to the new ones. After 3 reported drops the state is reset;
    // when 2 more come in, the notice says 5 rather than 2.
    notice->setText(droppedRequestsText(_droppedShown + fresh));
    notice->setVisible(_droppedShown + fresh > 0);
    if (fresh == 0) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Read again because several refreshes may have queued this step. An earlier run may
            // have reset the count, or more drops may have come in.
            const std::uint32_t told = _state.friendsProvider().state().droppedRequests;
            if (told == 0) return;
            // Added before the reset starts, so the refresh that the reset causes still finds the
            // full total.
            _droppedShown += told;
            startDetached(_state.friendsProvider().acknowledgeDroppedRequests());
        },
        Qt::QueuedConnection);
}

// The sending part and the own ID are built once; only the nickname section is refilled by the
// refresh closure.
QWidget* FriendsManager::addTab() {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto* box = new QWidget();
    box->setObjectName(QStringLiteral("addTab"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(text(QStringLiteral("Enter a peer ID or temporary nickname"), 13, theme.textSecondary));
    auto* row = new QHBoxLayout();
    TarvexTextField::Options options;
    options.placeholder = QStringLiteral("Peer ID or nickname...");
    options.textStyle = TarvexTypography::mono();
    options.autofocus = true;
    options.showCounter = false;
    AppState* s = &_state;
    // The callback must go into the options before the field exists. This shared pointer is
    // captured now and filled in once the field is made, and it reads as null after the field has
    // gone.
    auto fieldRef = std::make_shared<QPointer<TarvexTextField>>();
    // Used by both the Enter key and the button, so the two cannot drift apart.
    const auto send = [s, fieldRef] {
        if (*fieldRef) startDetached(sendRequest(*s, *fieldRef, (*fieldRef)->text()));
    };
    options.onSubmitted = [send](const QString&) { send(); };
    // The text is kept in the manager, not in this tab, so it is still there after switching to
    // another tab and back.
    options.onChanged = [this](const QString& value) { _addText = value; };
    auto* field = new TarvexTextField(options);
    field->setObjectName(QStringLiteral("friendPeerId"));
    field->setText(_addText);
    *fieldRef = field;
    row->addWidget(field, 1);
    auto* sendButton = new TarvexButton(QStringLiteral("Send Request"), TarvexButtonVariant::filled, send);
    sendButton->setObjectName(QStringLiteral("sendFriendRequest"));
    row->addWidget(sendButton);
    column->addLayout(row);
    column->addSpacing(6);
    column->addWidget(
        text(QStringLiteral("Your temporary nickname"), 13, theme.textPrimary, QFont::DemiBold));
    column->addWidget(
        text(QStringLiteral("Lets others add you without your full peer ID. Resets when you go offline."), 11,
             theme.textSecondary));
    auto* nickname = new QVBoxLayout();
    column->addLayout(nickname);
    column->addSpacing(6);
    // The own peer id, for handing out in full.
    column->addWidget(text(QStringLiteral("Your peer ID"), 12, theme.textSecondary));
    auto* ownRow = new QHBoxLayout();
    const QString ownId = _state.identityProvider().state().ownId();
    QLabel* own = text(ownId, 12, theme.textPrimary);
    own->setFont(TarvexTypography::mono().withSize(12).font());
    own->setObjectName(QStringLiteral("ownPeerId"));
    own->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Lets the long ID break over several lines instead of widening the card.
    own->setWordWrap(true);
    ownRow->addWidget(own, 1);
    QPointer<QWidget> guard(box);
    auto* copy = new TarvexButton(QStringLiteral("Copy"), TarvexButtonVariant::ghost, [guard, ownId] {
        QApplication::clipboard()->setText(ownId);
        // The copy works in any case; only the toast needs the tab to be alive.
        if (guard) TarvexToast::show(guard, QStringLiteral("Peer ID copied"), TarvexToastType::success);
    });
    copy->setObjectName(QStringLiteral("ownPeerId:copy"));
    ownRow->addWidget(copy);
    column->addLayout(ownRow);
    column->addStretch(1);

    // The nickname part follows the claim's state; the input keeps its text across rebuilds.
    auto claimText = std::make_shared<QString>();
    _refresh = [s, nickname, guard, claimText] {
        if (!guard) return;
        // Clears the row of the previous state, be it a claimed nickname or the input, since the
        // two use different widgets.
        clear(nickname);
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        const TemporaryNicknameState& claim = s->temporaryNicknameProvider().state();
        if (claim.status == NicknameStatus::claimed) {
            auto* line = new QHBoxLayout();
            QLabel* claimed = text(claim.nickname.value_or(QString()), 13, theme.accentText);
            claimed->setFont(TarvexTypography::mono().withSize(13).font());
            claimed->setObjectName(QStringLiteral("claimedNickname"));
            line->addWidget(claimed, 1);
            auto* release = new TarvexButton(QStringLiteral("Release"), TarvexButtonVariant::ghost, [s] {
                startDetached(s->temporaryNicknameProvider().release(),
                              logs::app(u"Releasing the nickname failed: "));
            });
            release->setCompact(true);
            release->setObjectName(QStringLiteral("releaseNickname"));
            line->addWidget(release);
            nickname->addLayout(line);
            // A claimed nickname offers release only, so the input below is not built.
            return;
        }
        auto* line = new QHBoxLayout();
        TarvexTextField::Options options;
        options.placeholder = QStringLiteral("Choose a nickname (3-20 chars)...");
        options.textStyle = TarvexTypography::mono();
        options.showCounter = false;
        // The input is destroyed on each refresh, so its text is kept in the shared string and put
        // back into the next one.
        options.onChanged = [claimText](const QString& value) { *claimText = value; };
        auto inputRef = std::make_shared<QPointer<TarvexTextField>>();
        const auto claimIt = [s, inputRef, claimText] {
            if (!*inputRef) return;
            // Lowercased and trimmed before claiming, so " Blue_Fox " is claimed as "blue_fox".
            const QString wanted = (*inputRef)->text().trimmed().toLower();
            if (wanted.isEmpty()) return;
            (*inputRef)->setText(QString());
            // Cleared before the claim starts; the claim's state change rebuilds this section and
            // would otherwise bring the old text back.
            claimText->clear();
            startDetached(s->temporaryNicknameProvider().claim(wanted),
                          logs::app(u"Claiming a nickname failed: "));
        };
        options.onSubmitted = [claimIt](const QString&) { claimIt(); };
        auto* input = new TarvexTextField(options);
        input->setObjectName(QStringLiteral("claimNicknameInput"));
        input->setText(*claimText);
        *inputRef = input;
        line->addWidget(input, 1);
        const bool claiming = claim.status == NicknameStatus::claiming;
        auto* button =
            new TarvexButton(claiming ? QStringLiteral("Claiming...") : QStringLiteral("Claim"),
                             TarvexButtonVariant::filled, claiming ? std::function<void()>() : claimIt);
        button->setObjectName(QStringLiteral("claimNickname"));
        line->addWidget(button);
        nickname->addLayout(line);
        // The message shows only for a failed claim that carries a code; the input stays above it
        // for another try.
        if (claim.status == NicknameStatus::failed && claim.error && !claim.error->isEmpty()) {
            QLabel* error = text(nicknameClaimError(*claim.error), 11, theme.danger);
            error->setObjectName(QStringLiteral("claimError"));
            nickname->addWidget(error);
        }
    };
    _refresh();
    return box;
}

namespace {

bool hasIncomingRequest(const FriendsState& friends) {
    for (const FriendInfo& f : friends.friends)
        if (f.status == QStringLiteral("pending") && f.direction == QStringLiteral("incoming")) return true;
    return false;
}

// The tab the route asks for: "add" the add tab; "incoming-or-add" (the button that carries the
// requests' badge) the incoming requests while one waits, else the add tab; none the incoming
// requests while one waits, else the friends.
FriendsTab openingTab(const QString& target, const FriendsState& friends) {
    // Tested before the requests, so an explicit wish to add a friend wins even while a request is
    // waiting.
    if (target == QLatin1String("add")) return FriendsTab::add;
    if (hasIncomingRequest(friends)) return FriendsTab::incoming;
    return target == QLatin1String("incoming-or-add") ? FriendsTab::add : FriendsTab::friends;
}

// Closes the manager's dialog once its window narrows to the phone's width: the layout behind
// switches at once, and the phone's friends tab shows the same.
class PhoneWidthCloser : public QObject {
  public:
    // The route owns this object and is the one it watches, so the stored pointer cannot outlive
    // it.
    explicit PhoneWidthCloser(TarvexDialogRoute* route) : QObject(route), _route(route) {
        route->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _route && event->type() == QEvent::Resize && isPhoneWidth(_route->width()))
            _route->dismiss();
        // Never consumes the event, so the route still handles its own resize after a dismissal
        // has been asked for.
        return false;
    }

  private:
    TarvexDialogRoute* _route;
};

void openFriendsManager(const ScreenRoute& opened, ScreenContext& context, QWidget* over) {
    // The state and the navigator are captured as pointers, so the builder lambda does not hold on
    // to the context reference.
    AppState* s = &context.state;
    ShellNavigator* nav = &context.navigator;
    // Decided once, when the dialog opens. A request that arrives later changes the counts but
    // does not switch the tab under the user.
    const FriendsTab first = openingTab(opened.target, s->friendsProvider().state());
    showTarvexDialog(
        [s, nav, first](TarvexDialogRoute* route) {
            QPointer<TarvexDialogRoute> guard(route);
            new PhoneWidthCloser(route);
            auto* manager = new FriendsManager(*s, *nav);
            manager->setTab(first);
            QObject::connect(manager, &FriendsManager::closeRequested, manager, [guard] {
                if (guard) guard->close(QVariant());
            });
            auto* dialog = new TarvexDialog(QString(), manager);
            dialog->setObjectName(QStringLiteral("route:friendsManager"));
            // As wide as the tabs need (the card's padding and a scroll bar beside them).
            dialog->setCardSize(QSize(std::max(560, manager->tabsWidth() + 2 * 24 + 16), 480));
            return dialog;
        },
        over);
}

}  // namespace

// Has to run before the route is opened, since this is what ties the route kind to the opener
// above.
void registerFriendsManager(ScreenRegistry& registry) {
    registry.addOpener(RouteKind::friendsManager, &openFriendsManager);
}

}  // namespace tarvex

#include "moc_friends_manager.cpp"
