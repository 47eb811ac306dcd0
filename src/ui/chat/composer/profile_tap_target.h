#pragma once
// Makes a message row's avatar and author name open that person's profile card on a tap and the
// user menu on a secondary click. The card and the menu belong to the shell: the target hands it
// what to open as a request, through the signals below.

#include <QPoint>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "tarvex/wire/records.h"

namespace tarvex {

class ContextMenuTarget;

// What the profile card opens with, and where (overlay coordinates).
struct ChatProfileRequest {
    QString peerId;
    std::optional<QString> nickname;
    std::optional<QString> role;
    std::optional<QString> twitchUsername;
    std::optional<std::vector<wire::LabelFfi>> labels;
    std::optional<QString> serverId;
    QPoint anchor;
    bool operator==(const ChatProfileRequest&) const = default;
};

// What the user menu opens with: the row's name stands in for the nickname; no role, Twitch name
// or labels are known to a row.
struct ChatUserMenuRequest {
    QString peerId;
    std::optional<QString> serverId;
    std::optional<QString> nickname;
    QPoint anchor;
    bool operator==(const ChatUserMenuRequest&) const = default;
};

// The current member list of a server, read once; none while it is not loaded (or failed).
using ServerMembersLookup =
    std::function<std::optional<std::vector<wire::MemberFfi>>(const QString& serverId)>;

// Fills role, labels, Twitch name and (when the row gives no name) the nickname from the server's
// member record of the person; empty texts and an empty label list count as none.
ChatProfileRequest chatProfileRequest(const QString& peerId, const std::optional<QString>& displayName,
                                      const std::optional<QString>& serverId,
                                      const ServerMembersLookup& members);

class ProfileTapTarget : public QWidget {
    Q_OBJECT
  public:
    ProfileTapTarget(QString peerId, std::optional<QString> displayName, std::optional<QString> serverId,
                     QWidget* child, QWidget* parent = nullptr);

    // How the card finds the server's members; without one the card gets the row's name only.
    void setMembersLookup(ServerMembersLookup members) { _members = std::move(members); }

    // "Open <name>'s profile", or "Open profile" without a name.
    QString accessibleLabel() const;
    QWidget* child() const { return _child; }
    ContextMenuTarget* menuTarget() const { return _menu; }
    // The card's anchor: the target's top-left corner in overlay coordinates, 24 px lower.
    QPoint profileAnchor() const;

    // What a tap does (`showChatProfile`).
    void showChatProfile();

  signals:
    void profileRequested(const tarvex::ChatProfileRequest& request);
    void userMenuRequested(const tarvex::ChatUserMenuRequest& request);

  private:
    QString _peerId;
    std::optional<QString> _displayName;
    std::optional<QString> _serverId;
    QWidget* _child;
    ContextMenuTarget* _menu = nullptr;
    ServerMembersLookup _members;
};

}  // namespace tarvex
