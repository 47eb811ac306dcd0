#pragma once
// The label, colour and pulse of the user's own connection indicator.

#include <QColor>
#include <QString>

namespace tarvex {

struct TarvexTheme;

// The overall connection as the indicator needs it; the event layer maps its state onto this.
enum class OverallConnectionKind { loading, connecting, reconnecting, connected, error, offline };

struct ConnectionVisual {
    QString label;
    QColor color;
    bool pulse = false;
    bool operator==(const ConnectionVisual&) const = default;
};

// The texts the indicator shows for each state.
QString overallConnectionLabel(OverallConnectionKind kind);
ConnectionVisual connectionVisual(const TarvexTheme& theme, OverallConnectionKind state, bool invisible);

}  // namespace tarvex
