#pragma once
// Notes that two test processes (installations on one machine) leave each other in a shared
// folder: written whole under a temporary name and renamed, so the reader never sees half a note.

#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTextStream>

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

}  // namespace tarvex::testing
