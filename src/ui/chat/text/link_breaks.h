#pragma once
// A link shown in a narrow place: it has no spaces to wrap at, so a break chance (a zero-width
// space) follows each character and a word-wrapped label runs it over as many lines as it needs.
// Only for showing: what is copied or opened is the link itself.

#include <QString>

namespace tarvex {

inline constexpr QChar kLinkBreak(0x200B);

inline QString wrappableLink(const QString& link) {
    QString out;
    out.reserve(link.size() * 2);
    for (const QChar c : link) out += QString(c) + kLinkBreak;
    return out;
}

}  // namespace tarvex
