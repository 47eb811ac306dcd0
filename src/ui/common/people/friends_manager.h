#pragma once
// The friends manager the add-friend buttons open: the accepted friends (favourite toggle,
// remove), the favourites in their order (drag to reorder), incoming and outgoing requests
// (accept, reject, cancel, with a search), and adding a friend by peer id or temporary
// nickname, with the user's own temporary nickname to claim or release.

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <qcoro/qcorotask.h>

class QLabel;
class QVBoxLayout;

namespace tarvex {

class AppState;
class ScreenRegistry;
class ShellNavigator;
class TarvexTextField;

enum class FriendsTab { friends, favourites, incoming, outgoing, add };

// What `_send` makes of the add-friend input: none for blank input.
enum class FriendTarget { none, peerId, nickname };
FriendTarget friendTargetOf(const QString& input);
// What a request made from the add-friend input went to: nothing (blank input), the user's own
// peer id (refused), a peer id, or a nickname the core looks up.
enum class FriendRequestSent { none, ownId, peerId, nickname };
// Sends the request the trimmed input names, as both layouts' add-friend forms do: a peer id
// through the friends holder; a nickname (its case kept) looked up by the core, after which the
// records are read again, since no event announces the stored request. A failure reaches the
// caller.
QCoro::Task<FriendRequestSent> sendFriendRequest(AppState& state, QString input);
// The line under the nickname input for a failed claim.
QString nicknameClaimError(const QString& error);
// Whether a request row matches the search: the trimmed, lower-cased query in the lower-cased
// display name or peer id; an empty query matches all.
bool requestMatches(const QString& query, const QString& displayName, const QString& peerId);
// The incoming tab's notice of requests the core dropped because too many were waiting.
QString droppedRequestsText(std::uint32_t count);

class FriendsManager : public QWidget {
    Q_OBJECT
  public:
    FriendsManager(AppState& state, ShellNavigator& navigator, QWidget* parent = nullptr);

    FriendsTab tab() const { return _tab; }
    void setTab(FriendsTab tab);
    // The width the tabs take side by side.
    int tabsWidth() const;

  signals:
    void closeRequested();

  private:
    void rebuildTabs();
    void rebuildContent();
    QWidget* friendsTab();
    QWidget* favouritesTab();
    QWidget* requestsTab(bool incoming);
    QWidget* addTab();
    void fillRequests(QVBoxLayout* list, bool incoming, const QString& query);
    void showDroppedRequests(QLabel* notice);

    AppState& _state;
    ShellNavigator& _navigator;
    FriendsTab _tab = FriendsTab::friends;
    // The add-friend input's text survives switching tabs while the manager is open.
    QString _addText;
    // Dropped requests told of while the manager is open (the core's count is reset once shown).
    std::uint32_t _droppedShown = 0;
    // Refreshes what the current tab shows from the holders, keeping its inputs.
    std::function<void()> _refresh;
    QWidget* _tabs = nullptr;
    QWidget* _content = nullptr;
    QVBoxLayout* _body = nullptr;
};

void registerFriendsManager(ScreenRegistry& registry);

}  // namespace tarvex
