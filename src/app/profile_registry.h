#pragma once
// The profile registry `profiles.json`: a user can pin another data directory ("profile") for the
// next start and keep a list of named profiles. It always lives in the per-user default folder,
// so every data directory of the user sees the same registry.

#include <QList>
#include <QString>
#include <optional>

namespace tarvex {

struct TarvexProfile {
    QString name;
    QString path;  // never empty

    bool operator==(const TarvexProfile&) const = default;
};

struct ProfileRegistry {
    std::optional<QString> activePath;  // never the empty text
    QList<TarvexProfile> custom;

    bool operator==(const ProfileRegistry&) const = default;
    // An omitted argument keeps the current value, so this cannot clear the pin.
    ProfileRegistry copyWith(std::optional<QString> activePath = std::nullopt,
                             std::optional<QList<TarvexProfile>> custom = std::nullopt) const;
};

// One row of the profile chooser.
struct ProfileRow {
    QString label;
    QString path;
    bool builtIn = false;
    bool portable = false;

    bool operator==(const ProfileRow&) const = default;
};

// Backslashes become slashes and trailing slashes go (a lone "/" stays). Unlike on case-blind file
// systems, letter case is kept: on Linux two paths that differ in case are two folders.
QString canonicalProfilePath(const QString& path);
bool sameProfilePath(const QString& a, const QString& b);

// The registry in `registryPath`; the empty registry when the file is missing or anything about it
// is wrong. Entries without a text name or a non-empty path are skipped.
ProfileRegistry readProfileRegistry(const QString& registryPath);
// Writes the whole file, creating its folder; throws std::runtime_error with the reason.
void saveProfileRegistry(const QString& registryPath, const ProfileRegistry& registry);
QByteArray profileRegistryJson(const ProfileRegistry& registry);

QList<ProfileRow> listProfileRows(const ProfileRegistry& registry, const QString& defaultRoot,
                                  const std::optional<QString>& portableCandidate);

}  // namespace tarvex
