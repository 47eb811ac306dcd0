#pragma once
// The phone layout's first tab: saved messages, the friends' conversations and the joined servers
// in one list, unread ones first; a server row unfolds into its channel tree. Rows keep their
// state (a server's loaded tree) while the order changes.

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include "app/models/channel_info.h"
#include "ui/phone/phone_rules.h"

class QLabel;
class QVBoxLayout;

namespace tarvex {

class AppState;
class CountPill;
class PhoneSheet;
struct ScreenContext;

struct ChatsTabInputs {
    QList<FriendRow> friends;
    QHash<QString, ServerInfo> servers;
    QHash<QString, ServerCounts> counts;
    std::optional<QString> savedMessagesId;
    std::optional<FriendRow> savedMessagesLast;
    // Conversations hidden from the archive, which the list leaves out.
    QStringList hidden;
    bool operator==(const ChatsTabInputs&) const = default;
};

class MobileChatsTab : public QWidget {
    Q_OBJECT
  public:
    MobileChatsTab(AppState& state, ScreenContext& context, QWidget* parent = nullptr);
    void setInputs(const ChatsTabInputs& inputs);
    const ChatsTabInputs& inputs() const { return _inputs; }
    const QList<ChatListItem>& items() const { return _items; }
    // "dm-<peer id>" or "srv-<server id>".
    QWidget* rowFor(const QString& key) const { return _rowWidgets.value(key); }
    bool isExpanded(const QString& serverId) const { return _expanded.contains(serverId); }
    void toggleServer(const QString& serverId);
    // Run by the header's Conferences button.
    std::function<void()> onConferences;
    // A voice channel was opened from a server's channel tree.
    std::function<void(const QString& serverId, const QString& channelId, const QString& name)>
        onVoiceChannel;
    // Run by "Server Settings" of a server's context sheet, which has closed.
    std::function<void(const QString& serverId)> onServerSettings;
    // The context sheet of a row, as a long press opens it; none for saved messages.
    PhoneSheet* showContextSheet(const QString& key);

  private:
    QWidget* makeRow(const ChatListItem& item);
    void updateRow(QWidget* row, const ChatListItem& item);
    void openChannel(const QString& serverId, const ChannelInfo& channel);

    AppState& _state;
    ScreenContext& _context;
    ChatsTabInputs _inputs;
    bool _built = false;
    QList<ChatListItem> _items;
    QSet<QString> _expanded;
    QHash<QString, QWidget*> _rowWidgets;
    QVBoxLayout* _list;
    QWidget* _scroll;
    QWidget* _empty;
};

}  // namespace tarvex
