#pragma once
// Notes that two test processes (installations on one machine) leave each other in a shared
// folder: written whole under a temporary name and renamed, so the reader never sees half a note.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include "wait_for.h"

namespace tarvex::testing {

inline void writeNote(const QString& path, const QStringList& lines) {
    QFile file(path + ".part");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QTextStream(&file) << lines.join('\n');
    file.close();
    ASSERT_TRUE(QFile::rename(path + ".part", path));
}

// The note's lines; none while it is not there.
inline QStringList readNote(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split('\n');
}

// Waits until the note `name` is in `root`, giving up early once one of `children` (the other
// installations' processes) has ended.
inline bool noteAppears(const QDir& root, const QString& name, const QList<QProcess*>& children = {},
                        int ms = 120000) {
    const auto gone = [&] {
        for (QProcess* child : children)
            if (child->state() == QProcess::NotRunning) return true;
        return false;
    };
    return waitUntil([&] { return QFile::exists(root.filePath(name)) || gone(); }, ms) &&
           QFile::exists(root.filePath(name));
}

}  // namespace tarvex::testing
