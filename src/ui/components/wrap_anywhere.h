#pragma once
// Text without spaces (a peer id, a link, a key) wraps at any character once a zero-width space
// follows each one: in a narrow window it runs over as many lines as it needs. For the text shown
// only; what is copied or sent is the text itself.

#include <QString>

namespace tarvex {

inline constexpr QChar kWrapChance(0x200B);

inline QString wrappableAnywhere(const QString& text) {
    QString out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        out += text[i];
        // Never between the halves of a surrogate pair.
        if (!text[i].isHighSurrogate() && i + 1 < text.size()) out += kWrapChance;
    }
    return out;
}

}  // namespace tarvex
