/*
 * Builds the phone's chat list from a snapshot of inputs and keeps its row widgets in step with
 * later snapshots. setInputs takes in the data: it drops hidden friends, has chatListItems make
 * the item list, then matches items to widgets by a string key, so a row that stays is updated in
 * place and only a new item gets a new widget. Taps and long presses come back through callbacks
 * that hold ids or keys, not copies of the item, and end in the navigator, a context sheet, an
 * unfolded server or a handler set by the owner. Which servers are unfolded is held apart from the
 * inputs, so a new snapshot leaves it alone.
 */
#include "ui/components/avatar_presence_dot.h"
#include "ui/phone/mobile_chats_tab.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include "app/detached_task.h"
#include "app/models/layout_item.h"
#include "app/providers/app_state.h"
#include "ui/common/frame/shell_glyph.h"
#include "ui/common/shell_rules.h"
#include "tarvex/log_area.h"
#include "theme/tarvex_theme.h"
#include "theme/theme_ink.h"
#include "theme/tarvex_typography.h"
#include "ui/components/picture_binding.h"
#include "ui/components/saved_messages_avatar.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/phone/mobile_channel_tree.h"
#include "ui/phone/mobile_context_sheets.h"
#include "ui/phone/phone_parts.h"
#include "ui/routes/screen_registry.h"
#include "ui/routes/shell_navigator.h"

namespace tarvex {

namespace {

// A direct conversation: avatar with its presence dot, name, last message, time and unread pill.
class ChatsDmRow : public PhoneRow {
  public:
    // Whether this is the saved messages row is settled here once: avatar and presence dot follow
    // the first item, and setItem later changes only texts, count and the dot's state. The closing
    // setItem call fills labels that were made empty, so it must come after all of them exist.
    ChatsDmRow(AppState& state, const ChatListItem& item, QWidget* parent) : PhoneRow(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 8, 16, 8);
        row->setSpacing(12);
        QWidget* avatar = item.savedMessages
                              ? static_cast<QWidget*>(new SavedMessagesAvatar(44, this))
                              : static_cast<QWidget*>(boundPeerAvatar(state, item.id, 44, this));
        avatar->setFixedSize(44, 44);
        // Presses on the picture fall through to the row, so it taps and long-presses like the
        // rest of it.
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(avatar);
        // The presence dot on the picture's bottom right, ringed in the page colour.
        if (!item.savedMessages) _presence = new AvatarPresenceDot(avatar, 10, &TarvexTheme::background);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        _name = phoneLabel(item.name, TarvexTypography::body(), &TarvexTheme::textPrimary, this);
        _preview = phoneLabel({}, TarvexTypography::bodySmall(), &TarvexTheme::textSecondary, this);
        // A label's own minimum is the width of its text. Lowering it to 1 lets a long name or
        // message be squeezed instead of pushing the time and the pill out of the row.
        for (QLabel* label : {_name, _preview}) label->setMinimumWidth(1);
        texts->addWidget(_name);
        texts->addWidget(_preview);
        row->addLayout(texts, 1);
        auto* side = new QVBoxLayout();
        side->setSpacing(4);
        _time = phoneLabel({}, TarvexTypography::caption(), &TarvexTheme::textSecondary, this);
        _time->setAlignment(Qt::AlignRight);
        _pill = new CountPill(9, this);
        side->addWidget(_time, 0, Qt::AlignRight);
        side->addWidget(_pill, 0, Qt::AlignRight);
        row->addLayout(side);
        setItem(item);
    }

    // Runs for the first fill and for each later update, so every property that depends on the
    // item is set both ways: a badge of 3 gives a name of weight 600 and the time in the danger
    // ink, and a badge of 0 puts back 400 and the secondary ink.
    void setItem(const ChatListItem& item) {
        if (_presence) _presence->setOnline(item.online);
        _name->setText(item.name);
        _name->setFont(TarvexTypography::body().withWeight(item.badge > 0 ? 600 : 400).font());
        _preview->setText(chatPreviewText(item));
        // Hidden rather than left blank, so that a conversation without a last text keeps no empty
        // second line.
        _preview->setVisible(item.lastText.has_value());
        _time->setText(item.lastActivity ? formatShortTime(*item.lastActivity) : QString());
        _time->setVisible(item.lastActivity.has_value());
        setThemeInk(_time, item.badge > 0 ? &TarvexTheme::danger : &TarvexTheme::textSecondary);
        _pill->setCount(item.badge);
        setAccessibleName(item.name);
        update();
    }

  private:
    QLabel* _name;
    QLabel* _preview;
    QLabel* _time;
    CountPill* _pill;
    // Stays null for saved messages, which is why setItem checks it first.
    AvatarPresenceDot* _presence = nullptr;
};

// A joined server: its initial, name and members, unread pill and chevron; its channel tree below.
class ChatsServerRow : public QWidget {
  public:
    // The tree is made together with the row, for this server id, and lives as long as the row
    // does. Reusing the row widget in setInputs is therefore what keeps a loaded tree from being
    // loaded again.
    ChatsServerRow(AppState& state, ShellNavigator& navigator, const ChatListItem& item,
                   std::function<void(const ChannelInfo&)> onChannel, QWidget* parent)
        : QWidget(parent) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // The pressable part is a row of its own inside this widget, so the tap and long press
        // handlers set on head() do not cover the channel tree below it.
        _head = new PhoneRow(this);
        auto* row = new QHBoxLayout(_head);
        row->setContentsMargins(16, 8, 16, 8);
        row->setSpacing(12);
        _icon = phoneLabel({}, TarvexTypography::heading(), &TarvexTheme::accentText, _head);
        _icon->setFixedSize(44, 44);
        _icon->setAlignment(Qt::AlignCenter);
        _icon->setAutoFillBackground(true);
        // Colours the label's background through its Window role, which is painted only because
        // autoFillBackground is on.
        setThemeInk(_icon, &TarvexTheme::surfaceAlt, QPalette::Window);
        row->addWidget(_icon);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        _name = phoneLabel({}, TarvexTypography::body(), &TarvexTheme::textPrimary, _head);
        _members = phoneLabel({}, TarvexTypography::bodySmall(), &TarvexTheme::textSecondary, _head);
        for (QLabel* label : {_name, _members}) label->setMinimumWidth(1);
        texts->addWidget(_name);
        texts->addWidget(_members);
        row->addLayout(texts, 1);
        _pill = new CountPill(10, _head);
        row->addWidget(_pill);
        _chevron = new PhoneGlyph(ShellGlyph::chevronRight, 16, &TarvexTheme::textSecondary, _head);
        row->addWidget(_chevron);
        column->addWidget(_head);
        _tree = new MobileChannelTree(state, navigator, item.id, std::move(onChannel), this);
        _tree->setObjectName(QStringLiteral("tree:") + item.id);
        // An explicit hide, so that showing the row later does not bring the tree up with it;
        // setExpanded is what shows it.
        _tree->hide();
        column->addWidget(_tree);
        setItem(item);
    }

    PhoneRow* head() const { return _head; }

    void setItem(const ChatListItem& item) {
        // A server without a name still gets a mark, "?"; "games" gives "G".
        _icon->setText(item.name.isEmpty() ? QStringLiteral("?") : item.name.left(1).toUpper());
        _name->setText(item.name);
        _name->setFont(TarvexTypography::body().withWeight(item.badge > 0 ? 600 : 400).font());
        // Only a count of exactly 1 takes the singular: 0 gives "0 members", 1 gives "1 member".
        _members->setText(QString::number(item.memberCount) +
                          (item.memberCount == 1 ? QStringLiteral(" member") : QStringLiteral(" members")));
        _pill->setCount(item.badge);
        _head->setAccessibleName(item.name);
    }

    void setExpanded(bool expanded) {
        _chevron->setGlyph(expanded ? ShellGlyph::chevronDown : ShellGlyph::chevronRight);
        _tree->setVisible(expanded);
    }

  private:
    PhoneRow* _head;
    QLabel* _icon;
    QLabel* _name;
    QLabel* _members;
    CountPill* _pill;
    PhoneGlyph* _chevron;
    MobileChannelTree* _tree;
};

// The prefix keeps a person and a server with the same id apart in one hash. It also ties a key to
// one row class, which the casts in updateRow and toggleServer rely on. The result doubles as the
// row's object name, and toggleServer spells out "srv-" itself, so the two have to change
// together.
QString chatRowKey(const ChatListItem& item) {
    return (item.type == ChatListItem::Type::dm ? QStringLiteral("dm-") : QStringLiteral("srv-")) + item.id;
}

}  // namespace

MobileChatsTab::MobileChatsTab(AppState& state, ScreenContext& context, QWidget* parent)
    : QWidget(parent), _state(state), _context(context) {
    setObjectName(QStringLiteral("mobileChatsTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 12, 8, 8);
    headerRow->addWidget(phoneLabel(QStringLiteral("Tarvex"),
                                    TarvexTypography::heading().withSize(24).withWeight(700),
                                    &TarvexTheme::accentText, header));
    headerRow->addWidget(new HeaderGlintLine(header), 1);
    auto* conferences =
        new GlyphButton(ShellGlyph::conference, QStringLiteral("Conferences"), QSize(36, 36), 20, header);
    conferences->setObjectName(QStringLiteral("conferences"));
    connect(conferences, &GlyphButton::clicked, this, [this] {
        // Looked up at the click, so the owner can set the handler after construction; without one
        // the button does nothing.
        if (onConferences) onConferences();
    });
    headerRow->addWidget(conferences);
    column->addWidget(header);

    QWidget* body = nullptr;
    QScrollArea* scroll = phoneScrollArea(this, &body);
    _scroll = scroll;
    _list = new QVBoxLayout(body);
    _list->setContentsMargins(0, 8, 0, 8);
    _list->setSpacing(0);
    // This stretch stays behind the rows and takes the spare height, which keeps a short list at
    // the top.
    _list->addStretch(1);
    // The list and the empty notice both get stretch 1, but setInputs shows just one of them at a
    // time, so whichever is visible fills the page below the header.
    column->addWidget(scroll, 1);

    _empty = new QWidget(this);
    auto* emptyColumn = new QVBoxLayout(_empty);
    emptyColumn->addStretch(1);
    for (auto* label : {phoneLabel(QStringLiteral("No conversations yet"), TarvexTypography::heading(),
                                   &TarvexTheme::textPrimary, _empty),
                        phoneLabel(QStringLiteral("Add a friend or join a server to start chatting"),
                                   TarvexTypography::body(), &TarvexTheme::textSecondary, _empty)}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        emptyColumn->addWidget(label);
    }
    emptyColumn->addStretch(1);
    column->addWidget(_empty, 1);
    // Puts the tab into its empty state at once, before the owner has given it any data.
    setInputs({});
}

void MobileChatsTab::setInputs(const ChatsTabInputs& inputs) {
    // Equal inputs leave the rows untouched. The _built flag lets the constructor's call through,
    // since its empty inputs equal the default _inputs and would otherwise return here with
    // neither the list nor the notice switched.
    if (_built && inputs == _inputs) return;
    _built = true;
    _inputs = inputs;
    QList<FriendRow> shown;
    for (const FriendRow& row : inputs.friends) {
        // Only friends are filtered by the hidden list; servers and saved messages go on to
        // chatListItems as they are.
        if (!inputs.hidden.contains(row.peerId)) shown << row;
    }
    _items =
        chatListItems(shown, inputs.servers, inputs.counts, inputs.savedMessagesId, inputs.savedMessagesLast);
    const bool empty = _items.isEmpty();
    _empty->setVisible(empty);
    _scroll->setVisible(!empty);
    QHash<QString, QWidget*> kept;
    for (const ChatListItem& item : _items) {
        const QString key = chatRowKey(item);
        // take() removes the reused row from the old hash, so what is left there after the loop is
        // exactly the rows whose items are gone.
        QWidget* row = _rowWidgets.take(key);
        if (row)
            updateRow(row, item);
        else
            row = makeRow(item);
        kept.insert(key, row);
    }
    // Hidden right away because deleteLater destroys a row only when control is back in the event
    // loop, and until then it would still be seen in the list.
    for (QWidget* gone : _rowWidgets) {
        gone->hide();
        gone->deleteLater();
    }
    _rowWidgets = kept;
    // The rows in the list's order, the stretch last.
    for (int i = 0; i < _items.size(); ++i) {
        QWidget* row = _rowWidgets.value(chatRowKey(_items[i]));
        // Positions before i are already final, so moving each row to i sorts the list whatever
        // the old order was. With A, B, C becoming C, A, B, the first step moves C to the front
        // and the other two land where they already are. Rows awaiting deletion slide behind the
        // live ones.
        _list->removeWidget(row);
        _list->insertWidget(i, row);
        // A child added to a parent that is already on screen stays hidden until it is shown.
        row->show();
    }
}

QWidget* MobileChatsTab::makeRow(const ChatListItem& item) {
    // _list is the layout of the scroll area's body, so new rows become children of that body and
    // scroll with it.
    QWidget* body = _list->parentWidget();
    if (item.type == ChatListItem::Type::dm) {
        auto* row = new ChatsDmRow(_state, item, body);
        row->setObjectName(chatRowKey(item));
        row->onTap = [this, id = item.id] {
            _context.navigator.open(ScreenRoute::of(RouteKind::conversation, ConversationKey::direct(id)));
        };
        // Saved messages get no long press handler, in line with showContextSheet, which skips
        // them too.
        if (!item.savedMessages) row->onLongPress = [this, key = chatRowKey(item)] { showContextSheet(key); };
        return row;
    }
    const QString serverId = item.id;
    auto* row = new ChatsServerRow(
        _state, _context.navigator, item,
        [this, serverId](const ChannelInfo& channel) { openChannel(serverId, channel); }, body);
    row->setObjectName(chatRowKey(item));
    row->head()->onTap = [this, serverId] { toggleServer(serverId); };
    row->head()->onLongPress = [this, key = chatRowKey(item)] { showContextSheet(key); };
    return row;
}

// Looks the key up among the current items, so the sheet carries the latest name even though the
// row's handler was made earlier. Returns null for saved messages and for a key no longer in the
// list.
PhoneSheet* MobileChatsTab::showContextSheet(const QString& key) {
    for (const ChatListItem& item : _items) {
        if (chatRowKey(item) != key || item.savedMessages) continue;
        if (item.type == ChatListItem::Type::dm) return showDmContextSheet(this, _state, item.id, item.name);
        // The sheet's callback may run after the tab is destroyed, so it holds a guarded pointer
        // and checks it before reading onServerSettings.
        QPointer<MobileChatsTab> self(this);
        return showServerContextSheet(this, _state, _context.navigator, item.id, item.name,
                                      [self, id = item.id] {
                                          if (self && self->onServerSettings) self->onServerSettings(id);
                                      });
    }
    return nullptr;
}

void MobileChatsTab::updateRow(QWidget* row, const ChatListItem& item) {
    if (item.type == ChatListItem::Type::dm)
        static_cast<ChatsDmRow*>(row)->setItem(item);
    else
        static_cast<ChatsServerRow*>(row)->setItem(item);
}

void MobileChatsTab::toggleServer(const QString& serverId) {
    if (_expanded.contains(serverId))
        _expanded.remove(serverId);
    else
        _expanded.insert(serverId);
    // The set is changed first and then read back, so after this call the row's chevron and tree
    // agree with isExpanded.
    if (auto* row = static_cast<ChatsServerRow*>(_rowWidgets.value(QStringLiteral("srv-") + serverId)))
        row->setExpanded(_expanded.contains(serverId));
}

// A voice channel also opens as a conversation; the handler comes second, once the navigator has
// been given the route. The title travels in the route because a channel key holds only ids, and
// the chat page's own header is built from it.
void MobileChatsTab::openChannel(const QString& serverId, const ChannelInfo& channel) {
    ScreenRoute route =
        ScreenRoute::of(RouteKind::conversation, ConversationKey::channel(serverId, channel.channelId));
    route.title = channel.name;
    _context.navigator.open(route);
    if (channel.type == ChannelType::voice && onVoiceChannel)
        onVoiceChannel(serverId, channel.channelId, channel.name);
}

}  // namespace tarvex

#include "moc_mobile_chats_tab.cpp"
