#pragma once
// What the phone bar's add button opens: "New", a card with joining a server by an invite link or
// a server id ("Join a Server") and creating one by name ("Create a Server"). A blank input does
// nothing; otherwise the dialog closes and hands the request on: `onJoin` gets the server id (a
// link read by the rule the desktop's dialog uses), `onCreate` the trimmed name.

#include <QString>
#include <functional>

class QWidget;

namespace tarvex {

class TarvexDialogRoute;

TarvexDialogRoute* showNewConversationDialog(QWidget* context, std::function<void(QString)> onJoin,
                                             std::function<void(QString)> onCreate);

}  // namespace tarvex
