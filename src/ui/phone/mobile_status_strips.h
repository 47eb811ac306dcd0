#pragma once
// The strips under a conversation page's header that report what runs elsewhere: on a direct
// conversation's page the call with that person ("Calling <name>...", "Connecting...", "In call
// with <name>"), and on every page the voice channel the user is in ("In voice: #<name>"). Both
// follow their holders and lead back to their page ("Tap to return"). Above the composer, the
// typing bar names who is typing, by the pane's own rule.

#include <QString>
#include <optional>

class QVBoxLayout;
class QWidget;

namespace tarvex {

class AppState;
class ConversationPane;
class ScreenRegistry;
struct ScreenContext;

// Puts both strips into `column` at `index` (the call strip only with a `peerId`).
void addPhoneStatusStrips(QWidget* page, QVBoxLayout* column, int index, AppState& state,
                          ScreenRegistry& registry, ScreenContext& context,
                          const std::optional<QString>& peerId);

// Puts the phone's typing bar (object name "phoneTypingBar") in the place of the pane's typing
// line: the bouncing dots, then who is typing, in one line cut with an ellipsis; its accessible
// name is the line. Hidden while nobody types.
void addPhoneTypingBar(ConversationPane& pane);

}  // namespace tarvex
