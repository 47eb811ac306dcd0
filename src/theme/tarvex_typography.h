#pragma once
// The application's eight text styles. Colours are those of the dark palette; views recolour
// copies from the theme where the mode matters.

#include <QStringList>

#include "text_style.h"

namespace tarvex {

// Emoji in any text come from the colour emoji font.
extern const QStringList kEmojiFontFallback;

class TarvexTypography {
  public:
    // The family every style but `mono` asks for first; Debian ships it in fonts-dejavu-core.
    static const QString kBaseFamily;

    static const TextStyle& display();
    static const TextStyle& heading();
    static const TextStyle& subheading();
    static const TextStyle& body();
    static const TextStyle& bodySmall();
    static const TextStyle& label();
    static const TextStyle& caption();
    static const TextStyle& mono();
};

}  // namespace tarvex
