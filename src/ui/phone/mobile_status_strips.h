#pragma once
// The strips under a conversation page's header that report what runs elsewhere: on a direct
// conversation's page the call with that person ("Calling <name>...", "Connecting...", "In call
// with <name>"), and on every page the voice channel the user is in ("In voice: #<name>"). Both
// follow their holders and lead back to their page ("Tap to return").

#include <QString>
#include <optional>

class QVBoxLayout;
class QWidget;

namespace tarvex {

class AppState;
class ScreenRegistry;
struct ScreenContext;

// Puts both strips into `column` at `index` (the call strip only with a `peerId`).
void addPhoneStatusStrips(QWidget* page, QVBoxLayout* column, int index, AppState& state,
                          ScreenRegistry& registry, ScreenContext& context,
                          const std::optional<QString>& peerId);

}  // namespace tarvex
