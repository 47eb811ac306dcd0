#pragma once

#include <QColor>
#include <QString>

#include "app/models/id_colors.h"

namespace tarvex {

// Banners without a picture: the id's hue turned by 40 degrees, saturation 0.45, lightness 0.35.
QColor bannerColorFromId(const QString& id);

}  // namespace tarvex
