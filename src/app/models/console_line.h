// Writes one finished line, already tagged by its area, to the application's console log.
#pragma once

#include <QDebug>
#include <QString>

namespace tarvex {

inline void console(const QString& line) {
    qInfo().noquote() << line;
}

}  // namespace tarvex
