#pragma once
// The dock layout's bar across the top: add friend (with the waiting requests), one chip per
// friend of the friends-bar list with presence and unread state, then saved messages,
// conferences and help. It keeps no state; what the user does goes out as signals.

#include <QList>
#include <QStringList>
#include <QWidget>
#include <optional>

class QHBoxLayout;
class QLabel;

namespace tarvex {

class GlyphButton;

struct FriendChipState {
    QString peerId;
    QString name;
    bool online = false;
    int unread = 0;  // already 0 for a muted conversation
    bool operator==(const FriendChipState&) const = default;
};

struct FriendsBarState {
    QList<FriendChipState> chips;
    int pendingRequests = 0;
    bool friendsLoaded = false;              // until then an empty bar says nothing
    std::optional<QString> savedMessagesId;  // none until the identity is loaded
    std::optional<QString> selectedPeerId;
    bool conferenceTabOpen = false;
    bool helpPanelOpen = false;
    bool operator==(const FriendsBarState&) const = default;
};

// A chip's unread count: nothing for a muted conversation.
int friendChipUnread(int unreadCount, bool notificationsOn);

// What the saved-messages button does: back to the home view when saved messages are the open
// conversation of a single pane (or of an unfocused split), else open them.
enum class SavedMessagesAction { clearToHome, open };
SavedMessagesAction savedMessagesAction(const QString& savedMessagesId,
                                        const std::optional<QString>& selectedPeer, bool rightPaneFocused);

class FriendChip : public QWidget {
    Q_OBJECT
  public:
    FriendChip(const FriendChipState& chip, bool selected, QWidget* parent = nullptr);
    const FriendChipState& chip() const { return _chip; }
    bool isSelected() const { return _selected; }
    // The unread badge's text, empty without one.
    QString badgeText() const;
    QSize sizeHint() const override;

  signals:
    void clicked();

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    FriendChipState _chip;
    bool _selected;
    bool _hovered = false;
    QWidget* _avatar;
};

class FriendsBar : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 44;

    explicit FriendsBar(QWidget* parent = nullptr);
    void setState(const FriendsBarState& state);
    const FriendsBarState& state() const { return _state; }

    QList<FriendChip*> chips() const;
    GlyphButton* addFriendButton() const { return _addFriend; }
    GlyphButton* savedMessagesButton() const { return _saved; }
    GlyphButton* conferencesButton() const { return _conferences; }
    GlyphButton* helpButton() const { return _help; }
    // The add-friend badge's text, empty without one; and the empty list's caption when shown.
    QString requestBadgeText() const;
    QString emptyText() const;

  signals:
    void addFriendClicked();
    void friendClicked(const QString& peerId);
    void friendMenuRequested(const QString& peerId, QPoint anchor);
    void savedMessagesClicked(const QString& savedMessagesId);
    void conferencesClicked(bool tabOpen);
    void helpClicked();

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void rebuildChips();

    FriendsBarState _state;
    bool _built = false;
    GlyphButton* _addFriend;
    QWidget* _badge;
    QHBoxLayout* _chipArea;
    QWidget* _chipBox = nullptr;
    // The chips' friends as shown (none while there are none); the bar holds them while the
    // pointer rests on it or a press is held.
    std::optional<QStringList> _chipOrder;
    class PointerHold* _hold;
    QLabel* _empty = nullptr;
    GlyphButton* _saved;
    GlyphButton* _conferences;
    GlyphButton* _help;
};

}  // namespace tarvex
