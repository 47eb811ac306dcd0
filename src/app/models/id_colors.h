#pragma once
// Colours for peers and servers without a picture. Colours are asked for on every rebuild of every
// avatar and name, so each id's colour is computed once and then looked up. Call from the
// user-interface thread only.

#include <QColor>
#include <QString>

namespace tarvex {

// Avatar and icon backgrounds: the id's hue at saturation 0.5, lightness 0.45.
QColor colorFromId(const QString& id);

// Sender names in message lists: the same hue, lighter (saturation 0.6, lightness 0.65).
QColor nameColorFromId(const QString& id);

}  // namespace tarvex
