#pragma once
// The room form (create or edit), the join dialog (a meeting link or id) and the access-code
// prompt. They collect and check input and hand it to the conference holder; none changes
// anything itself.

#include <QString>
#include <functional>
#include <optional>

#include "app/providers/conference/conference_state.h"

class QWidget;

namespace tarvex {

class AppState;
class TarvexDialogRoute;

TarvexDialogRoute* showConferenceRoomFormDialog(QWidget* context, AppState& state,
                                                std::optional<ConferenceRoom> room = std::nullopt);
TarvexDialogRoute* showJoinConferenceDialog(QWidget* context, AppState& state);
// `onDone` gets the trimmed code (never empty), or none when the prompt was cancelled.
TarvexDialogRoute* promptConferenceAccessCode(QWidget* context,
                                              std::function<void(std::optional<QString>)> onDone);

// "Delete Room?": only a confirmed "Delete" deletes the room.
void confirmDeleteConferenceRoom(QWidget* context, AppState& state, const ConferenceRoom& room);

// The access code an edit passes: "" (remove) when the switch is on, none (keep) for an empty
// field, else the trimmed text.
std::optional<QString> editedAccessCode(const QString& typed, bool removeCode);

}  // namespace tarvex
