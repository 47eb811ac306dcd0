/*
 * Builds the fixed text styles, each on the first call of its accessor, and returns the same
 * object by const reference from then on. `make` lays size, weight and line height over the shared
 * defaults of `base`. The cached sizes are unzoomed, as `TextStyle::font()` applies the zoom when
 * asked, so a zoom change leaves them valid.
 */
#include "tarvex_typography.h"

namespace tarvex {

// A const at namespace scope is local to its file by default; the `extern` declaration in the
// header gives this one external linkage.
const QStringList kEmojiFontFallback = {QStringLiteral("NotoColorEmoji")};
const QString TarvexTypography::kBaseFamily = QStringLiteral("DejaVu Sans");

namespace {

// Reads the constants above, so no accessor may be called from another file's static initialiser,
// which could run before they exist.
TextStyle base() {
    TextStyle s;
    // "Noto Sans" where installed, else DejaVu; the emoji font is asked under both of its names.
    s.families = QStringList{TarvexTypography::kBaseFamily, QStringLiteral("Noto Sans")} +
                 kEmojiFontFallback + QStringList{QStringLiteral("Noto Color Emoji")};
    // The value is read as alpha, red, green, blue; the leading FF makes it opaque.
    s.color = QColor::fromRgba(0xFFF1F3F5);
    s.letterSpacing = 0;
    s.lineHeight = 1.4;
    return s;
}

TextStyle make(double size, int weight, double lineHeight) {
    TextStyle s = base();
    s.size = size;
    s.weight = weight;
    s.lineHeight = lineHeight;
    return s;
}

const QColor kSecondary = QColor::fromRgba(0xFF8B919A);

}  // namespace

const TextStyle& TarvexTypography::display() {
    static const TextStyle s = make(28, 700, 1.2);
    return s;
}

const TextStyle& TarvexTypography::heading() {
    static const TextStyle s = make(20, 600, 1.3);
    return s;
}

const TextStyle& TarvexTypography::subheading() {
    static const TextStyle s = make(16, 600, 1.4);
    return s;
}

const TextStyle& TarvexTypography::body() {
    static const TextStyle s = make(14, 400, 1.4);
    return s;
}

const TextStyle& TarvexTypography::bodySmall() {
    static const TextStyle s = make(12, 400, 1.4).withColor(kSecondary);
    return s;
}

const TextStyle& TarvexTypography::label() {
    static const TextStyle s = make(13, 500, 1.4);
    return s;
}

const TextStyle& TarvexTypography::caption() {
    static const TextStyle s = make(11, 400, 1.4).withColor(kSecondary);
    return s;
}

const TextStyle& TarvexTypography::mono() {
    // Built in a lambda because the family list is replaced as a whole, after which the static
    // stays const. The spacing of 0.5 is in unzoomed pixels.
    static const TextStyle s = [] {
        TextStyle m = make(13, 400, 1.4).withLetterSpacing(0.5);
        // Consolas is not on Debian; DejaVu Sans Mono stands in for it.
        m.families = QStringList{QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono")} +
                     kEmojiFontFallback + QStringList{QStringLiteral("Noto Color Emoji")};
        return m;
    }();
    return s;
}

}  // namespace tarvex
