/*
 * Shows a search field and an add button above a list of requests and friends that is built anew
 * on each change. Holder signals and typing both end in queueRebuild, which folds them into one
 * rebuild on a later turn of the event loop. The rebuild has friendSections sort the people, keeps
 * the result in `_sections` and makes headers and rows from it. Rows take their name and presence
 * when they are made, so a change reaches them as a new row. For that reason row callbacks copy
 * the peer id, and running operations hold their row only through a guarded pointer.
 */
#include "ui/components/avatar_presence_dot.h"
#include "ui/phone/mobile_friends_tab.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include "app/detached_task.h"
#include "app/providers/app_state.h"
#include "app/providers/people/people_holders.h"
#include "ui/common/people/people_dialogs.h"
#include "tarvex/log_area.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/picture_binding.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "ui/phone/mobile_add_friend_sheet.h"
#include "ui/phone/phone_parts.h"
#include "ui/phone/phone_sheet.h"
#include "ui/routes/screen_registry.h"
#include "ui/routes/shell_navigator.h"

namespace tarvex {

namespace {

// "REQUESTS  2" centred between two thin rules that fill the rest of the width.
class FriendsSectionHeader : public QWidget {
  public:
    // The text includes the count, so the object name changes with it: "section:ONLINE  3" becomes
    // "section:ONLINE  4" when one more friend comes online.
    FriendsSectionHeader(QString text, QWidget* parent) : QWidget(parent), _text(std::move(text)) {
        setObjectName(QStringLiteral("section:") + _text);
        setAccessibleName(_text);
        setFixedHeight(32);
    }
    QString text() const { return _text; }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::of(this);
        QPainter p(this);
        const QFont font = TarvexTypography::caption().withWeight(600).withLetterSpacing(1.0).font();
        p.setFont(font);
        // The 16 extra pixels leave 8 on either side between the letters and the rules. At a width
        // of 360 and a text box of 100, the box starts at 130, the left rule runs from 16 for 114
        // pixels and the right one from 229 for 115.
        const int textWidth = QFontMetrics(font).horizontalAdvance(_text) + 16;
        const QRect box((width() - textWidth) / 2, 0, textWidth, height());
        const int y = height() / 2;
        // The clamp to zero drops the rules when the text leaves no room for them, instead of
        // passing a negative width.
        p.fillRect(QRect(16, y, std::max(0, box.left() - 16), 1), theme.border);
        p.fillRect(QRect(box.right(), y, std::max(0, width() - 16 - box.right()), 1), theme.border);
        p.setPen(theme.textSecondary);
        p.drawText(box, Qt::AlignCenter, _text);
    }

  private:
    QString _text;
};

// A friend: still avatar with the presence dot, the star of a favourite, the name and the
// presence beneath, the message mark at the right.
class FriendsPersonRow : public PhoneRow {
  public:
    // Presence is read once, in the initialiser, and dot and label both use that value, so the two
    // cannot disagree within a row. A later change shows only when the tab builds a new row.
    FriendsPersonRow(AppState& state, const FriendListEntry& entry, bool favourite, QWidget* parent)
        : PhoneRow(parent), _online(state.onlineIdentitiesProvider().isOnline(entry.peerId)) {
        setObjectName(QStringLiteral("friend:") + entry.peerId);
        setAccessibleName(entry.name);
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(16, 6, 16, 6);
        line->setSpacing(12);
        TarvexAvatar* avatar = boundPeerAvatar(state, entry.peerId, 40, this);
        // Lets presses on the picture fall through to the row, so that tap and long press work
        // there too.
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(avatar);
        (new AvatarPresenceDot(avatar, 10, &TarvexTheme::background))->setOnline(_online);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(0);
        auto* nameLine = new QHBoxLayout();
        nameLine->setSpacing(4);
        if (favourite) {
            auto* star = new KitIconView(KitIcon::star, &TarvexTheme::warning, 14, this);
            star->setObjectName(QStringLiteral("favouriteStar"));
            nameLine->addWidget(star);
        }
        QLabel* name =
            phoneLabel(entry.name, TarvexTypography::body().withWeight(500), &TarvexTheme::textPrimary, this);
        name->setObjectName(QStringLiteral("friendName"));
        // A plain label's minimum width is that of its whole text. Setting it to 1 lets the layout
        // squeeze a long name instead of pushing the row wider than the screen.
        name->setMinimumWidth(1);
        nameLine->addWidget(name, 1);
        texts->addLayout(nameLine);
        texts->addWidget(phoneLabel(_online ? QStringLiteral("Online") : QStringLiteral("Offline"),
                                    TarvexTypography::bodySmall(),
                                    _online ? &TarvexTheme::success : &TarvexTheme::textSecondary, this));
        line->addLayout(texts, 1);
        line->addWidget(new PhoneGlyph(ShellGlyph::message, 18, &TarvexTheme::textSecondary, this));
    }

  private:
    bool _online;
};

// Runs a friends operation for a row; its toasts show only while the row is there.
QCoro::Task<void> friendsRowOperation(QPointer<QWidget> row, QCoro::Task<void> operation, QString failure,
                                      QString success) {
    // The parameters are taken by value because the coroutine goes on after its caller has
    // returned; they live in its frame across the await.
    try {
        // Awaiting inside the try brings a failure of the operation to the handler below. The row
        // can be destroyed meanwhile, which is why the guard is tested after this point and not
        // before.
        co_await operation;
    } catch (const std::exception& e) {
        // Logged whether or not the row still exists, so a failure leaves a trace even when no
        // toast can be shown.
        logs::app.warning() << failure + ": " + QString::fromUtf8(e.what());
        if (row) TarvexToast::show(row, failure, TarvexToastType::error);
        co_return;
    }
    // An empty `success` means no toast; declining and cancelling a request pass it so.
    if (row && !success.isEmpty()) TarvexToast::show(row, success, TarvexToastType::success);
}

}  // namespace

// Builds the fixed controls first, then the list's container, then the connections, and ends with
// a direct rebuild so that the tab has its content at once. The rebuild reads `_search` and fills
// `_list`, so both must exist before it.
MobileFriendsTab::MobileFriendsTab(AppState& state, ScreenContext& context, QWidget* parent)
    : QWidget(parent), _state(state), _context(context) {
    setObjectName(QStringLiteral("mobileFriendsTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    QWidget* body = nullptr;
    QScrollArea* scroll = phoneScrollArea(this, &body);
    auto* content = new QVBoxLayout(body);
    content->setContentsMargins(0, 12, 0, 24);
    content->setSpacing(0);
    TarvexTextField::Options options;
    options.placeholder = QStringLiteral("Search friends...");
    options.prefixIcon = KitIcon::search;
    options.dense = true;
    options.showCounter = false;
    // The new text is ignored here because the rebuild reads the field itself, so several quick
    // keystrokes can share one rebuild that sees the latest text.
    options.onChanged = [this](const QString&) { queueRebuild(); };
    _search = new TarvexTextField(options, body);
    _search->setObjectName(QStringLiteral("friendsSearch"));
    auto* top = new QVBoxLayout();
    top->setContentsMargins(16, 0, 16, 8);
    top->setSpacing(8);
    top->addWidget(_search);
    auto* add = new TarvexButton(
        QStringLiteral("Add Friend"), TarvexButtonVariant::outline, [this] { showAddFriend(); }, body);
    add->setIcon(KitIcon::plus);
    add->setExpand(true);
    add->setObjectName(QStringLiteral("addFriend"));
    _add = add;
    top->addWidget(add);
    content->addLayout(top);
    // The list has a widget and layout of its own, so clearing it on each rebuild leaves the
    // search field, with its text and focus, and the button alone.
    _listBox = new QWidget(body);
    _list = new QVBoxLayout(_listBox);
    _list->setContentsMargins(0, 0, 0, 0);
    _list->setSpacing(0);
    content->addWidget(_listBox);
    content->addStretch(1);
    column->addWidget(scroll);
    // Whichever holder changes, the whole list is derived again; the signal is not used to find
    // out which row it concerns. A new source of data for the rows has to be added here, or its
    // changes stay unseen until another holder fires.
    for (StateHolder* holder : std::initializer_list<StateHolder*>{
             &state.friendsProvider(), &state.sortedFriendsProvider(), &state.onlineIdentitiesProvider(),
             &state.favouriteFriendsProvider(), &deviceLinkProvider(state), &state.localNicknameProvider(),
             &state.profileProvider()})
        connect(holder, &StateHolder::changed, this, &MobileFriendsTab::queueRebuild);
    rebuild();
}

// A stored nickname wins over the directory's display name and is returned as it is stored.
QString MobileFriendsTab::resolvedName(const QString& peerId) const {
    const auto& nicknames = _state.localNicknameProvider().state();
    if (const auto it = nicknames.find(peerId); it != nicknames.end()) return it->second;
    return _state.peerDirectory().displayNameFor(peerId);
}

// Finds the row by its object name, which friend and request rows set from the peer id. The next
// rebuild makes new rows, so the pointer should not be kept.
QWidget* MobileFriendsTab::rowFor(const QString& key) const {
    return _listBox->findChild<QWidget*>(key);
}

QStringList MobileFriendsTab::headings() const {
    QStringList out;
    for (int i = 0; i < _list->count(); ++i) {
        // The cast gives null for other rows and for layout items without a widget, so both are
        // skipped. It is a dynamic_cast because the header class has no Q_OBJECT, which
        // qobject_cast would need.
        if (auto* header = dynamic_cast<FriendsSectionHeader*>(_list->itemAt(i)->widget()))
            out << header->text();
    }
    return out;
}

// The first call arms a zero timer and later ones return at once until it fires. With the tab as
// its context object, the timer does nothing if the tab is destroyed first.
void MobileFriendsTab::queueRebuild() {
    if (_rebuildQueued) return;
    _rebuildQueued = true;
    // After the current frame: a change made of several holder writes rebuilds once.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild and not after, so that a change signalled while it runs
        // queues another one instead of being lost.
        _rebuildQueued = false;
        rebuild();
    });
}

// Replaces the list's content in screen order: requests, favourites, online, offline, and the
// empty state when there is nobody to list.
void MobileFriendsTab::rebuild() {
    clearPhoneLayout(_list);
    // Shown at once, not on the next turn, so that what the list holds is what is on screen.
    const auto add = [this](QWidget* widget) {
        _list->addWidget(widget);
        widget->show();
    };
    const PeerDirectory& directory = _state.peerDirectory();
    const OnlineIdentitiesNotifier& online = _state.onlineIdentitiesProvider();
    // The result is kept as a member so that sections() answers with the data the rows on screen
    // were made from. The search text is passed in lower case, and names go through resolvedName,
    // so a friend is handled under the nickname their row shows.
    _sections = friendSections(
        _state.friendsProvider().state(), _state.sortedFriendsProvider().state(),
        [&online](const QString& id) { return online.isOnline(id); },
        _state.favouriteFriendsProvider().state(),
        [&directory](const QString& id) { return directory.identityOf(id); },
        [this](const QString& id) { return resolvedName(id); }, _search->text().toLower());
    const auto header = [this, &add](const QString& title, qsizetype count) {
        add(new FriendsSectionHeader(title + QStringLiteral("  ") + QString::number(count), _listBox));
    };
    // Requests are listed only while the search field is empty. One incoming and one outgoing
    // request give a single "REQUESTS  2" header, with the incoming one first.
    if (_sections.hasRequests() && _search->text().isEmpty()) {
        header(QStringLiteral("REQUESTS"), _sections.incoming.size() + _sections.outgoing.size());
        for (const QString& id : _sections.incoming) add(requestRow(id, true));
        for (const QString& id : _sections.outgoing) add(requestRow(id, false));
    }
    // The table's order is the order on screen. Its entries are references into `_sections`, so
    // nothing in the loop below may replace that member.
    const struct {
        const char* title;
        const QList<FriendListEntry>& entries;
        bool favourite;
    } kSections[] = {{"FAVOURITES", _sections.favourites, true},
                     {"ONLINE", _sections.online, false},
                     {"OFFLINE", _sections.offline, false}};
    for (const auto& section : kSections) {
        // An empty section gets no header either, so a count of zero is never shown.
        if (section.entries.isEmpty()) continue;
        header(QString::fromLatin1(section.title), section.entries.size());
        for (const FriendListEntry& entry : section.entries) add(friendRow(entry, section.favourite));
    }
    // "No friends yet" only once the friends were read: before that none is not known yet.
    if (!_sections.anyFriend && !_sections.hasRequests() && _state.friendsProvider().state().loaded) {
        // A pending request keeps this block out even when there are no friends.
        auto* empty = new QWidget(_listBox);
        empty->setObjectName(QStringLiteral("friendsEmpty"));
        auto* lines = new QVBoxLayout(empty);
        lines->setContentsMargins(16, 48, 16, 0);
        lines->addWidget(
            new PhoneGlyph(ShellGlyph::people, 40, ThemeInk(&TarvexTheme::textSecondary, 0.4), empty), 0,
            Qt::AlignHCenter);
        for (QLabel* label :
             {phoneLabel(QStringLiteral("No friends yet"), TarvexTypography::body(),
                         &TarvexTheme::textPrimary, empty),
              phoneLabel(QStringLiteral("Add a friend by their peer ID"), TarvexTypography::bodySmall(),
                         &TarvexTheme::textSecondary, empty)}) {
            label->setAlignment(Qt::AlignCenter);
            lines->addWidget(label);
        }
        add(empty);
    }
}

QWidget* MobileFriendsTab::friendRow(const FriendListEntry& entry, bool favourite) {
    auto* row = new FriendsPersonRow(_state, entry, favourite, _listBox);
    // The id is copied into both callbacks because `entry` refers into `_sections`, which the next
    // rebuild overwrites.
    row->onTap = [this, id = entry.peerId] { openConversation(id); };
    row->onLongPress = [this, id = entry.peerId] { showActions(id); };
    return row;
}

// Makes a plain widget and not a PhoneRow: a request has no tap or long press, and its buttons are
// the only way to act on it.
QWidget* MobileFriendsTab::requestRow(const QString& peerId, bool incoming) {
    auto* row = new QWidget(_listBox);
    row->setObjectName(QStringLiteral("request:") + peerId);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 6, 12, 6);
    line->setSpacing(12);
    line->addWidget(boundPeerAvatar(_state, peerId, 40, row));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    const QString name = _state.peerDirectory().displayNameFor(peerId);
    QLabel* nameLabel =
        phoneLabel(name, TarvexTypography::body().withWeight(500), &TarvexTheme::textPrimary, row);
    nameLabel->setMinimumWidth(1);
    texts->addWidget(nameLabel);
    texts->addWidget(
        phoneLabel(incoming ? QStringLiteral("Wants to be friends") : QStringLiteral("Request sent"),
                   TarvexTypography::bodySmall(), &TarvexTheme::textSecondary, row));
    line->addLayout(texts, 1);
    AppState* s = &_state;
    // The operation can outlast the row, as a rebuild may replace it while the task is running.
    // The task gets this guard for its toasts and a plain pointer to the state, which has to
    // outlive it.
    QPointer<QWidget> guard(row);
    // The buttons show an icon alone, so the label goes to the tooltip and the accessible name,
    // and to the object name by which a button can be found. The helper captures by reference
    // because it is called only within this function; what each `run` needs is captured by value.
    const auto button = [&](KitIcon icon, const QString& label, bool destructive, std::function<void()> run) {
        auto* b = new TarvexButton(QString(), TarvexButtonVariant::ghost, std::move(run), row);
        b->setIcon(icon);
        b->setCompact(true);
        b->setDestructive(destructive);
        b->setAccessibleName(label);
        b->setToolTip(label);
        b->setObjectName(label);
        line->addWidget(b);
    };
    // An incoming request gets two buttons and an outgoing one gets a single button. Accepting
    // calls acceptRequest, while declining and cancelling both call rejectRequest and differ only
    // in label, style and failure text.
    if (incoming) {
        button(KitIcon::check, QStringLiteral("Accept friend request"), false, [s, guard, peerId] {
            startDetached(friendsRowOperation(guard, s->friendsProvider().acceptRequest(peerId),
                                              QStringLiteral("Could not accept request"),
                                              QStringLiteral("Friend request accepted")));
        });
        button(KitIcon::close, QStringLiteral("Decline friend request"), true, [s, guard, peerId] {
            startDetached(friendsRowOperation(guard, s->friendsProvider().rejectRequest(peerId),
                                              QStringLiteral("Could not decline request"), {}));
        });
    } else {
        button(KitIcon::close, QStringLiteral("Cancel friend request"), false, [s, guard, peerId] {
            startDetached(friendsRowOperation(guard, s->friendsProvider().rejectRequest(peerId),
                                              QStringLiteral("Could not cancel request"), {}));
        });
    }
    return row;
}

void MobileFriendsTab::openConversation(const QString& peerId) {
    // As every other place that opens a conversation: the shell's page follows the selection.
    _context.navigator.open(ScreenRoute::of(RouteKind::conversation, ConversationKey::direct(peerId)));
}

// Name, favourite state and nickname are read once, when the sheet opens. It is not connected to
// the holders, so its labels keep those values until it is opened again.
PhoneSheet* MobileFriendsTab::showActions(const QString& peerId) {
    PhoneSheet* sheet = PhoneSheet::open(this, QStringLiteral("friendActions"));
    if (!sheet) return nullptr;
    const QString name = resolvedName(peerId);
    sheet->addTitle(name, TarvexTypography::body().withWeight(600), &TarvexTheme::textPrimary);
    sheet->addRule();
    AppState* s = &_state;
    // Captured directly, so opening the profile does not depend on the tab still existing. The
    // actions that need the tab, as a parent or for its methods, test `self` first.
    ShellNavigator* navigator = &_context.navigator;
    QPointer<MobileFriendsTab> self(this);
    sheet->addAction(KitIcon::textLines, QStringLiteral("Message"), [self, peerId] {
        if (self) self->openConversation(peerId);
    });
    sheet->addAction(KitIcon::people, QStringLiteral("View Profile"), [navigator, peerId] {
        navigator->open(ScreenRoute::of(RouteKind::phoneProfile, {}, peerId));
    });
    // Picks the label only. The action calls toggle and does not pass this value on.
    const bool favourite = _state.favouriteFriendsProvider().state().contains(peerId);
    sheet->addAction(KitIcon::star, favourite ? QStringLiteral("Unfavourite") : QStringLiteral("Favourite"),
                     [s, peerId] { startDetached(s->favouriteFriendsProvider().toggle(peerId)); });
    const auto& nicknames = _state.localNicknameProvider().state();
    const auto current = nicknames.find(peerId);
    const bool named = current != nicknames.end();
    // A copy, because the map can change before the tap and the iterator would then be no longer
    // valid. It is empty when no nickname is set.
    const QString currentName = named ? current->second : QString();
    sheet->addAction(KitIcon::pencil,
                     named ? QStringLiteral("Edit Nickname") : QStringLiteral("Set Nickname"),
                     [self, s, peerId, currentName] {
                         if (self) showLocalNicknameDialog(self, *s, peerId, currentName);
                     });
    sheet->addRule();
    sheet->addAction(
        KitIcon::trash, QStringLiteral("Remove Friend"),
        [self, s, peerId, name] {
            if (self) confirmRemoveFriend(self, *s, name, peerId);
        },
        true);
    sheet->present();
    return sheet;
}

PhoneSheet* MobileFriendsTab::showAddFriend() {
    return showMobileAddFriendSheet(this, _state);
}

}  // namespace tarvex

#include "moc_mobile_friends_tab.cpp"
