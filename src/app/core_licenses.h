#pragma once
// The licence texts of the core library's open-source dependencies, shipped as
// "assets/core_licenses.txt" and read lazily the first time the licences page asks for them.

#include <QString>
#include <QStringList>
#include <functional>

namespace tarvex {

struct LicenseEntry {
    QStringList packages;
    QString text;  // paragraphs separated by blank lines

    bool operator==(const LicenseEntry&) const = default;
};

// Blocks "====LICENSE_START====", header lines naming packages, "---TEXT---", the text,
// "====LICENSE_END====". "License:" and "Used by:" header lines name no package.
QList<LicenseEntry> parseLicenseEntries(const QString& asset);

// The process-wide licence registry: sources are called only when entries are first asked for.
class LicenseRegistry {
  public:
    using Source = std::function<QList<LicenseEntry>()>;
    static void addSource(Source source);
    static QList<LicenseEntry> entries();
};

// Registers the lazy source over the packaged asset beside the executable.
void registerCoreLicenses();

}  // namespace tarvex
