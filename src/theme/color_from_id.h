#pragma once

#include <QColor>
#include <QString>

namespace tarvex {

// A stable avatar colour for an id: hue from a hash of the text, saturation 0.5, lightness 0.45.
QColor colorFromId(const QString& id);

// Banners without a picture: the same hash's hue turned by 40 degrees, saturation 0.45, lightness 0.35.
QColor bannerColorFromId(const QString& id);

}  // namespace tarvex
