#pragma once
// The ICE username fragment of a session description: which incarnation of a connection its
// candidates belong to. A member that left and came back, or a leg dialled anew, makes new ICE
// credentials, so a candidate tagged with the fragment of its sender's description is added only
// to the connection whose remote description carries that fragment.

#include <QString>
#include <QStringView>

namespace tarvex {

// The first "a=ice-ufrag:" value of `sdp` (every section is bundled, so one transport), or empty.
inline QString iceUfragOf(const QString& sdp) {
    static const QString kLine = QStringLiteral("a=ice-ufrag:");
    const qsizetype at = sdp.indexOf(kLine);
    if (at < 0) return {};
    const qsizetype start = at + kLine.size();
    qsizetype end = start;
    while (end < sdp.size() && sdp.at(end) != QLatin1Char('\r') && sdp.at(end) != QLatin1Char('\n')) ++end;
    return sdp.mid(start, end - start).trimmed();
}

}  // namespace tarvex
