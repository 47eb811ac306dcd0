#pragma once
// The channel pane: one server channel or one meeting chat (server id "conf:..."), keyed
// server id ":" channel id in the channel conversation holder, with its header, history list,
// typing line and the composer slot. Messages of blocked people are left out.

#include <QTimer>
#include <memory>

#include "conversation_pane.h"
#include "pinned_messages_popup.h"
#include "app/providers/base/future_notifier.h"
#include "app/providers/servers/server_families.h"

namespace tarvex {

class ChannelPaneHeader;

class ChannelChatPane : public ConversationPane {
    Q_OBJECT
  public:
    MessageProofData proofDataOf(int row) const override;
    ChannelChatPane(AppState& app, QString serverId, QString channelId, QString channelName,
                    int paneIndex = 0, QWidget* parent = nullptr);

    const QString& serverId() const { return _serverId; }
    const QString& channelId() const { return _channelId; }
    bool isConference() const;
    ChannelPaneHeader* channelHeader() const { return _channelHeader; }
    // Whether a message text mentions the user here ("@everyone", "@" and their name or nickname).
    bool mentionsMe(const QString& text) const;

  protected:
    std::optional<QString> newestId() const override;
    void markSeen(const QString& messageId) override;
    int unreadCount() const override;
    QStringList typingNames() const override;
    BubbleContent contentFor(int row) const override;
    QCoro::Task<void> loadHistory() override;
    QWidget* makeEmptyView() override;
    bool emptyWhileLoading() const override { return false; }
    MessageActionContext actionContext(int row) const override;
    QCoro::Task<void> setPinned(QString messageId, bool pinned) override;
    QCoro::Task<void> setReaction(QString messageId, QString key, bool add) override;
    QCoro::Task<void> saveEdit(QString messageId, QString text) override;
    QCoro::Task<void> removeMessage(QString messageId) override;
    QCoro::Task<void> attachPreview(QString messageId, std::optional<wire::LinkPreviewRef> preview) override;
    QString senderNameOf(int row) const override;
    std::optional<QString> emoteServerId() const override;
    QCoro::Task<std::vector<SearchHit>> search(QString query) override;
    QString searchPlaceholder() const override;
    void afterScroll() override;

  public:
    // The pinned messages that are loaded here, newest first, in their popup.
    void showPinnedMessages();
    // Where the pinned messages open instead of the popup (the phone's sheet).
    void setPinnedOpener(std::function<void(std::vector<PinnedEntry>)> open) {
        _pinnedOpener = std::move(open);
    }
    // Asks for the missing files of the messages in view 300 ms after the last call of a burst
    // (every scroll, and once after the history loaded).
    void scheduleVisibleFiles();
    static constexpr int kVisibleFilesDelayMs = 300;

  private:
    std::function<void(std::vector<PinnedEntry>)> _pinnedOpener;
    void refreshHeader();
    void refreshMemberNames();
    void requestVisibleFiles();
    bool isPinned(const QString& messageId) const;
    QString identityOf(const QString& peerId) const;
    QString nameOf(const QString& identity) const;

    QString _serverId, _channelId, _channelName, _key;
    int _paneIndex;
    ChannelPaneHeader* _channelHeader;
    // The server's members, read by the header's connection badge.
    std::shared_ptr<FutureNotifier<MemberList>> _members;
    // The names mentions of members may use here; none until the member list loads.
    MemberNames _memberNames;
    // The user's permissions in the server: managing channels allows pinning.
    std::shared_ptr<FutureNotifier<std::uint32_t>> _permissions;
    // Whether the server is marked for sensitive content: the header's "NSFW" badge.
    std::shared_ptr<FutureNotifier<bool>> _nsfw;
    QTimer _visibleFiles;
};

}  // namespace tarvex
