/*
 * Collects licence entries from registered sources; the core's source parses a packaged text file.
 * Registering reads nothing: the file is opened when `entries` runs the source.
 */
#include "core_licenses.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include "tarvex/program_files.h"

namespace tarvex {

namespace {

// Built on first use, so a source can be added even during static initialisation.
std::vector<LicenseRegistry::Source>& sources() {
    static std::vector<LicenseRegistry::Source> all;
    return all;
}

}  // namespace

// A block with the header lines "alpha", "beta" and "License: X" and the text "a\nb" gives
// packages alpha and beta and text "a\n\nb". Blocks without a text or a package name are dropped.
QList<LicenseEntry> parseLicenseEntries(const QString& asset) {
    QList<LicenseEntry> entries;
    for (const QString& piece : asset.split("====LICENSE_START====")) {
        if (!piece.contains("---TEXT---")) continue;
        const QStringList parts = piece.split("---TEXT---");
        if (parts.size() < 2) continue;
        QString text = parts[1];
        const int end = text.indexOf("====LICENSE_END====");
        if (end >= 0) text.remove(end, static_cast<int>(QStringLiteral("====LICENSE_END====").size()));
        text = text.trimmed();
        if (text.isEmpty()) continue;
        QStringList packages;
        for (const QString& line : parts[0].split('\n')) {
            const QString name = line.trimmed();
            if (name.isEmpty() || name.startsWith("License:") || name.startsWith("Used by:")) continue;
            packages.push_back(name);
        }
        if (packages.isEmpty()) continue;
        text.replace("\n", "\n\n");
        entries.push_back({packages, text});
    }
    return entries;
}

void LicenseRegistry::addSource(Source source) {
    sources().push_back(std::move(source));
}

// Nothing is cached: each call runs the sources again, in the order they were added.
QList<LicenseEntry> LicenseRegistry::entries() {
    QList<LicenseEntry> all;
    for (const auto& source : sources()) all += source();
    return all;
}

void registerCoreLicenses() {
    LicenseRegistry::addSource([] {
        QFile asset(program_files::assetPath(QStringLiteral("core_licenses.txt")));
        // A file that cannot be opened contributes no entries and raises no error.
        if (!asset.open(QIODevice::ReadOnly)) return QList<LicenseEntry>{};
        return parseLicenseEntries(QString::fromUtf8(asset.readAll()));
    });
}

}  // namespace tarvex
