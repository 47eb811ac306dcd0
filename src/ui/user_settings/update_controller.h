#pragma once
// Checking the release manifest, downloading a version, having the core verify its signature and
// prepare its installation, and handing over to the installer. One per process, so a download
// keeps going while the settings window is closed and shows where it stands when it reopens.

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace tarvex {

struct VersionInfo {
    QString version;
    QString date;
    QString url;  // the Linux package's address
    QString notes;
    bool operator==(const VersionInfo&) const = default;
};

struct VersionManifest {
    QString latest;
    std::vector<VersionInfo> versions;
    bool operator==(const VersionManifest&) const = default;
    // Throws on anything but a JSON object whose fields have the expected types.
    static VersionManifest fromJson(const QByteArray& text);
};

enum class UpdateStatus { idle, checking, downloading, extracting, readyToInstall, error };

struct UpdateState {
    UpdateStatus status = UpdateStatus::idle;
    std::optional<VersionManifest> manifest;
    QString selectedVersion;
    double downloadProgress = 0;
    quint64 bytesDownloaded = 0;
    quint64 totalBytes = 0;
    QString downloadedZipPath;
    std::optional<QString> scriptPath;
    QString error;
    QString currentVersion;
    bool operator==(const UpdateState&) const = default;
};

// What the Updates section says when this build installs no updates, and when no manifest
// address is named yet.
inline constexpr const char16_t* kUpdatesNotOfferedText =
    u"This build installs no updates: it was built without the key that checks a release's "
    u"signature, and no release host comes with it. Install a newer version the way you installed "
    u"this one.";
inline constexpr const char16_t* kNoUpdateAddressText =
    u"No update address set: no release host comes with this program. Name the https address of a "
    u"release manifest you trust above.";

class UpdateController : public QObject {
    Q_OBJECT
  public:
    // The settings key of the release manifest's address. No release host comes with the program:
    // until the user names one there is nothing to check.
    static constexpr const char* kManifestUrlKey = "update_manifest_url";
    // Whether this build's core holds the key that checks a release's signature (a build without
    // one installs nothing, so its Updates section offers nothing).
    static bool buildCanInstall();
    // The saved manifest address ("" when none), read once and kept current by `setManifestUrl`.
    const QString& manifestUrl() const { return _manifestUrl; }
    bool manifestUrlLoaded() const { return _manifestUrlLoaded; }
    QCoro::Task<void> loadManifestUrl();
    // Saves an https address (trimmed; empty removes it) and checks it; false for another text.
    QCoro::Task<bool> setManifestUrl(QString url);

    static UpdateController& instance();

    const UpdateState& state() const { return _state; }
    QCoro::Task<void> checkForUpdates();
    QCoro::Task<void> downloadVersion(VersionInfo info);
    void cancelDownload();
    // Starts the prepared script and ends the process; nothing without a prepared script.
    void installAndRestart();

  signals:
    void changed();

  private:
    UpdateController();
    void publish(UpdateState next);

    UpdateState _state;
    QString _manifestUrl;
    bool _manifestUrlLoaded = false;
    int _downloadRun = 0;
};

// "1023 B", "1.5 KB", "1.0 MB".
QString updateBytesText(quint64 bytes);

}  // namespace tarvex
