#pragma once
// The phone layout's Friends tab: a search, "Add Friend" (the add-friend sheet), the requests
// waiting for an answer and the accepted friends in favourites, online and offline, by
// `friendSections`. A tap on a friend opens the conversation; a long press their actions sheet.
// It keeps nothing but the search text; the lists follow the people holders.

#include <QWidget>
#include "ui/phone/phone_rules.h"

class QVBoxLayout;

namespace tarvex {

class AppState;
class PhoneSheet;
class TarvexTextField;
struct ScreenContext;

class MobileFriendsTab : public QWidget {
    Q_OBJECT
  public:
    MobileFriendsTab(AppState& state, ScreenContext& context, QWidget* parent = nullptr);

    const FriendSections& sections() const { return _sections; }
    TarvexTextField* search() const { return _search; }
    QWidget* addButton() const { return _add; }
    // The row of a friend ("friend:<id>") or a request ("request:<id>"), none when not listed.
    QWidget* rowFor(const QString& key) const;
    // The section headers shown, top to bottom, as they read ("REQUESTS  2").
    QStringList headings() const;

    PhoneSheet* showActions(const QString& peerId);
    PhoneSheet* showAddFriend();
    // The name the rows and the sheet show: the private nickname, else the display name.
    QString resolvedName(const QString& peerId) const;

  private:
    void queueRebuild();
    void rebuild();
    void openConversation(const QString& peerId);
    QWidget* friendRow(const FriendListEntry& entry, bool favourite);
    QWidget* requestRow(const QString& peerId, bool incoming);

    AppState& _state;
    ScreenContext& _context;
    FriendSections _sections;
    TarvexTextField* _search;
    QWidget* _add;
    QWidget* _listBox;
    QVBoxLayout* _list;
    bool _rebuildQueued = false;
};

}  // namespace tarvex
