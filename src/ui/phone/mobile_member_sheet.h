#pragma once
// The members of the open channel's server as a phone sheet: the desktop's member panel, grouped
// and filled by the same rule from the same holders (`fillServerMembers`), at half the window's
// height; dragged by its top between 30 % and 90 % of the window (`memberSheetDrag`), and closed
// by a drag well below that. A tap on a member runs `onMember` with the member's peer id; the
// sheet stays beneath.

#include <QString>
#include <functional>

class QWidget;

namespace tarvex {

class AppState;
class PhoneSheet;

PhoneSheet* showMobileMemberPanel(QWidget* context, AppState& state, const QString& serverId,
                                  std::function<void(const QString& peerId)> onMember);

}  // namespace tarvex
