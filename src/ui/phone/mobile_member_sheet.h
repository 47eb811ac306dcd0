#pragma once
// The members of the open channel's server as a phone sheet, at half the window's height; dragged
// by its top or its list between 30 % and 90 % of the window (a drag up on the list grows the
// sheet before the list scrolls, a drag down scrolls it back before the sheet shrinks), and
// closed by a drag well below that. Its list is the phone's own: grouped and filled by the desktop panel's
// rules from the same holders (`fillServerMembers`, `serverMemberEntries`, `memberRowText`), each member a
// tile with the avatar and its presence dot, the name, the role badge and the Twitch line. A tap
// on a member runs `onMember` with the member's peer id; the sheet stays beneath.

#include <QHash>
#include <QString>
#include <QWidget>
#include <functional>
#include "ui/common/people/member_panel_state.h"

class QScrollArea;
class QVBoxLayout;

namespace tarvex {

class AppState;
class PhoneSheet;
class MemberTile;

// The list inside the sheet: "Failed to load members" when the load failed, a spinner while it
// runs, nothing for an empty list, else the groups' dividers (a tap folds or unfolds the group,
// the same fold the desktop's panel shows) and the members' tiles. Offline tiles are drawn at half
// opacity; a change of presence fades over 200 ms (at once with motion reduced). A tap on the
// Twitch line of a name that can be a channel's address opens the channel page instead of the
// member.
class MobileMemberList : public QWidget {
    Q_OBJECT
  public:
    explicit MobileMemberList(QWidget* parent = nullptr);
    void setState(const MemberPanelState& state);
    // Top to bottom: "div:<label>:<count>" and "mem:<name>" (with "/off" for offline members),
    // or "loading", or the one text shown.
    QStringList rows() const { return _rows; }
    // The tile of a member, while listed.
    QWidget* tile(const QString& peerId) const;
    QScrollArea* scrollArea() const { return _scroll; }

    std::function<void(const QString& peerId)> onMember;
    std::function<void(const QString& label)> onGroupToggled;

  private:
    MemberPanelState _state;
    QVBoxLayout* _column;
    QScrollArea* _scroll;
    QWidget* _body = nullptr;
    QVBoxLayout* _list = nullptr;
    QWidget* _message = nullptr;
    QHash<QString, MemberTile*> _tiles;
    QStringList _rows;
};

// Makes `sheet`, which holds `list`, follow drags of its top and its list as the member sheet
// does, from half the window's height.
void enableMemberSheetDrag(PhoneSheet* sheet, MobileMemberList* list);

PhoneSheet* showMobileMemberPanel(QWidget* context, AppState& state, const QString& serverId,
                                  std::function<void(const QString& peerId)> onMember);

}  // namespace tarvex
