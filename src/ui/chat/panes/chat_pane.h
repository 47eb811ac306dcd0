#pragma once
// The direct-message pane: one conversation with a peer (keyed by the peer's id in the direct
// conversation holder), its header, history list, typing line and the composer slot.

#include <functional>

#include "conversation_pane.h"
#include "app/providers/base/preference_notifier.h"
#include "ui/chat/pane_header_rules.h"

class QVariantAnimation;

namespace tarvex {

class DmPaneHeader;
class DmProfilePanel;
class DmShareLayout;
class SecurityAlertBanner;
class InlineCallPanelSlider;

// Whether the direct-message profile panel is shown: one value for the whole process, true at
// every start and never saved. Every direct-message pane reads it; the header's toggle writes it.
SettableValue<bool>& dmProfilePanelProvider();

// Rings `peerId`; while a voice channel is joined (which the call leaves) the user confirms it
// first in "Start Call?". `onStarted` runs once the call is asked for.
void startCallAsking(QWidget* context, AppState& app, const QString& peerId, bool video,
                     std::function<void()> onStarted = {});

class ChatPane : public ConversationPane {
    Q_OBJECT
  public:
    MessageProofData proofDataOf(int row) const override;
    ChatPane(AppState& app, QString peerId, int paneIndex = 0, QWidget* parent = nullptr);

    const QString& peerId() const { return _peerId; }
    int paneIndex() const { return _paneIndex; }
    DmPaneHeader* dmHeader() const { return _dmHeader; }
    InlineCallPanelSlider* callPanel() const { return _callPanel; }
    bool isSavedMessages() const;
    // Whether a screen share of this conversation's call is under way, and its layout meanwhile.
    bool shareShownHere() const;
    DmShareLayout* shareLayout() const { return _shareLayout; }
    // A page too narrow for the profile panel never shows it (the phone layout's).
    void setProfilePanelAllowed(bool allowed);
    // A page whose call runs on a page and a pill of its own (the phone layout's) shows no call
    // panel under the header, nor the share's layout while the call carries a share: the call's
    // page shows the share, and the conversation keeps the pane.
    void setCallPanelAllowed(bool allowed);
    // Where the profile panel stands once its slide ends: beside the conversation, over its
    // messages (a pane too narrow to keep the composer usable beside it), or closed.
    ProfilePanelPlace profilePanelTarget() const;
    DmProfilePanel* profilePanel() const { return _side; }

  protected:
    std::optional<QString> newestId() const override;
    void markSeen(const QString& messageId) override;
    int unreadCount() const override;
    QStringList typingNames() const override;
    BubbleContent contentFor(int row) const override;
    QCoro::Task<void> loadHistory() override;
    QWidget* makeEmptyView() override;
    bool emptyWhileLoading() const override { return true; }
    std::optional<QString> emotePeerHint() const override;
    QCoro::Task<void> setReaction(QString messageId, QString key, bool add) override;
    QCoro::Task<void> saveEdit(QString messageId, QString text) override;
    QCoro::Task<void> removeMessage(QString messageId) override;
    QCoro::Task<void> attachPreview(QString messageId, std::optional<wire::LinkPreviewRef> preview) override;
    QString senderNameOf(int row) const override;
    QCoro::Task<std::vector<SearchHit>> search(QString query) override;
    QString searchPlaceholder() const override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void refreshHeader();
    // The header's profile toggle: the flag every roomy pane follows, or this narrow pane's own ask.
    void toggleProfilePanel();
    // Slides the profile panel in or out to where `profilePanelTarget` says.
    void followProfilePanel();
    // A width that crosses the room the panel needs beside the conversation moves it at once.
    void followPaneWidth();
    void placeProfilePanel();
    // Puts the share layout up while a share runs and takes it down after.
    void followShare();
    QString nameOf(const QString& peerId) const;

    QString _peerId;
    int _paneIndex;
    DmPaneHeader* _dmHeader;
    SecurityAlertBanner* _alerts = nullptr;
    // The panel inside a box as wide as the slide has come; the column keeps its left margin.
    QWidget* _sideBox = nullptr;
    DmProfilePanel* _side = nullptr;
    double _sideShown = 0;
    bool _sideAllowed = true;
    // Where the panel stands or slides (kept while it slides shut); the user's ask in a narrow
    // pane; whether the pane last had room for the panel beside it (none before the first size).
    ProfilePanelPlace _sidePlace = ProfilePanelPlace::none;
    bool _sideAskedOver = false;
    std::optional<bool> _roomy;
    QObject* _geometryWatch = nullptr;
    QVariantAnimation* _sideSlide = nullptr;
    InlineCallPanelSlider* _callPanel;
    bool _callPanelAllowed = true;
    DmShareLayout* _shareLayout = nullptr;
    // The share layout's chat panel open; kept from one share to the next.
};

}  // namespace tarvex
