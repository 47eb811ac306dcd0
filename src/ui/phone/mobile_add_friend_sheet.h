#pragma once
// The add-friend sheet of the Friends tab: a friend request to a peer id or a temporary
// nickname (the add-friend rule both layouts share), and the user's own temporary nickname to
// claim or release. It closes itself once a request is sent.

class QWidget;

namespace tarvex {

class AppState;
class PhoneSheet;

PhoneSheet* showMobileAddFriendSheet(QWidget* context, AppState& state);

}  // namespace tarvex
