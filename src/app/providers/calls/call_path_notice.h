#pragma once
// What the user is told when a call cannot find a way to the other side: before it starts (every
// call relayed and no TURN server to relay through) and when its connection finds no path.

#include <QString>

namespace tarvex {

// "Always relay calls" is on and no TURN server is named: no call can connect.
QString relayWithoutTurnServerCallText();
// The call's connection with `name` failed before it ever carried media.
QString noCallPathText(const QString& name, bool relayOnly, bool turnServerNamed);

}  // namespace tarvex
