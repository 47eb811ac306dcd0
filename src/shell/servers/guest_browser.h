#pragma once
// The guest tab: public channels of servers the user has not joined. `PublicChannelBrowser` is
// the main pane (a notice naming the server, the guest sidebar, the read-only channel pane);
// `GuestServerSidebar` lists the saved public servers, adds one by id or invite link, sets how its
// channels are fetched and selects a channel; `GuestChatPane` shows that channel read-only.

#include <QWidget>
#include <optional>

#include "ui/chat/panes/conversation_pane.h"

class QBoxLayout;
class QLabel;
class QVBoxLayout;

namespace tarvex {

class AppState;
class ScreenRegistry;
class TarvexButton;
class TarvexTextField;

// The server id a guest add field's text names: a server invite link's id, a web address's
// "server" parameter, the part after the last "/", else the text itself.
QString guestServerIdFromInput(const QString& input);

class GuestServerSidebar : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 240;
    explicit GuestServerSidebar(AppState& state, QWidget* parent = nullptr);

    void setAddOpen(bool open);
    bool addOpen() const { return _addOpen; }
    TarvexTextField* addField() const { return _field; }
    void submitAdd();
    void toggleExpand(const QString& serverId);
    void selectChannel(const QString& serverId, const QString& channelId);
    void refresh(const QString& serverId);
    void openServerMenu(const QString& serverId, QPoint global);

  private:
    void rebuild();

    AppState& _state;
    bool _addOpen = false;
    TarvexButton* _addToggle;
    TarvexTextField* _field;
    QWidget* _fieldBox;
    QWidget* _list;
    QBoxLayout* _listLayout;
};

class GuestChatPane : public ConversationPane {
    Q_OBJECT
  public:
    GuestChatPane(AppState& app, QString serverId, QString channelId, QWidget* parent = nullptr);

    QString channelName() const;
    QWidget* loadMoreButton() const { return _loadMore; }
    void retry();
    void loadMore();

  protected:
    std::optional<QString> newestId() const override;
    void markSeen(const QString&) override {}
    int unreadCount() const override { return 0; }
    QStringList typingNames() const override { return {}; }
    BubbleContent contentFor(int row) const override;
    QCoro::Task<void> loadHistory() override;
    QWidget* makeEmptyView() override;
    bool emptyWhileLoading() const override { return false; }
    MessageActionContext actionContext(int row) const override;
    QCoro::Task<void> setReaction(QString, QString, bool) override;
    QCoro::Task<void> saveEdit(QString, QString) override;
    QCoro::Task<void> removeMessage(QString) override;
    QString senderNameOf(int row) const override;
    QCoro::Task<std::vector<SearchHit>> search(QString query) override;
    QString searchPlaceholder() const override { return QStringLiteral("Search messages..."); }
    MessageProofData proofDataOf(int row) const override;

  private:
    // Images within 15 messages of those on screen are asked for once the list has been still for
    // 300 ms, unless automatic download is off for the server; each file once per pane.
    static constexpr int kFetchSettleMs = 300;
    static constexpr int kFetchMargin = 15;
    QString nameOf(const QString& peerId) const;
    void refreshHeader();
    void fetchNearViewport();
    static QCoro::Task<void> fetchPicture(AppState* app, QString serverId, QString fileId,
                                          std::optional<std::string> hint);

    QString _serverId;
    QString _channelId;
    QString _key;
    QLabel* _title = nullptr;
    QWidget* _loadMore = nullptr;
    QTimer* _fetchTimer = nullptr;
    QSet<QString> _requestedFiles;
};

class PublicChannelBrowser : public QWidget {
    Q_OBJECT
  public:
    explicit PublicChannelBrowser(AppState& state, QWidget* parent = nullptr);

    GuestServerSidebar* sidebar() const { return _sidebar; }
    GuestChatPane* pane() const { return _pane; }

  private:
    void refresh();

    AppState& _state;
    QLabel* _notice;
    QLabel* _modePill;
    GuestServerSidebar* _sidebar;
    QWidget* _paneBox;
    QVBoxLayout* _paneLayout;
    GuestChatPane* _pane = nullptr;
    // The selection the pane shows: none before the first refresh, empty for the empty view.
    std::optional<QString> _paneKey;
};

void registerGuestBrowser(ScreenRegistry& registry);

}  // namespace tarvex
