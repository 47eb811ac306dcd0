/*
 * Looks for releases in a manifest at a stored address, downloads a chosen one, has the core apply
 * it and starts the resulting script. Progress lives in a single UpdateState: a step copies
 * _state, alters the copy and hands it to publish(), which announces real changes only. A check
 * goes through checking to idle or error; an install goes through downloading and extracting to
 * readyToInstall, which supplies the script installAndRestart() needs. After each wait the state
 * is copied afresh, since it may have changed meanwhile, and _downloadRun tells a current download
 * from a superseded one.
 */
#include "update_controller.h"

#include <qcoro/qcorosignal.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <stdexcept>

#include "bridge/api/storage.h"
#include "bridge/api/updater.h"
#include "app/data_directory.h"

namespace tarvex {

namespace {

// An absent key gives an empty string and is accepted; a value of another type, null included,
// clears `ok`. The flag is never set back to true, so one flag can gather the result of many
// calls.
QString textField(const QJsonObject& o, const char* key, bool& ok) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) return QString();
    if (!v.isString()) ok = false;
    return v.toString();
}

}  // namespace

VersionManifest VersionManifest::fromJson(const QByteArray& text) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    // Text that does not parse gives a null document, so broken JSON and a top-level array both
    // end here.
    if (!doc.isObject()) throw std::runtime_error("the release manifest is not a JSON object");
    const QJsonObject root = doc.object();
    bool ok = true;
    VersionManifest m;
    m.latest = textField(root, "latest", ok);
    const QJsonValue versions = root.value(QStringLiteral("versions"));
    // A missing list is accepted and yields no versions, as toArray() on an undefined value is
    // empty. A list of another type is marked as wrong.
    if (!versions.isUndefined() && !versions.isArray()) ok = false;
    for (const QJsonValue& v : versions.toArray()) {
        if (!v.isObject()) {
            ok = false;
            continue;
        }
        const QJsonObject o = v.toObject();
        VersionInfo info{textField(o, "version", ok), textField(o, "date", ok), textField(o, "url_linux", ok),
                         textField(o, "notes", ok)};
        // Called for the type check alone and the results dropped: a number in either field still
        // refuses the manifest, although only the Linux address is kept.
        textField(o, "url_windows", ok);
        textField(o, "url_macos", ok);
        m.versions.push_back(info);
    }
    // One wrong field anywhere refuses the whole manifest, so callers never get a partly read
    // list.
    if (!ok) throw std::runtime_error("the release manifest has a field of the wrong type");
    return m;
}

bool UpdateController::buildCanInstall() {
#ifdef TARVEX_UPDATES_SIGNED
    // Decided when the program is built, so the answer cannot change while it runs.
    return true;
#else
    return false;
#endif
}

QCoro::Task<void> UpdateController::loadManifestUrl() {
    try {
        auto reading = api::loadSetting(std::string(kManifestUrlKey));
        const std::optional<std::string> stored = co_await reading;
        _manifestUrl = stored ? QString::fromStdString(*stored).trimmed() : QString();
    } catch (const std::exception&) {
        // A setting that cannot be read is treated like one that was never stored: no address, and
        // so nothing to check.
        _manifestUrl.clear();
    }
    // Set after a failure as well, so checkForUpdates() does not read the setting again. The
    // signal is emitted directly because the address is not part of UpdateState and publish()
    // would see no difference.
    _manifestUrlLoaded = true;
    emit changed();
}

QCoro::Task<bool> UpdateController::setManifestUrl(QString url) {
    url = url.trimmed();
    const QUrl parsed(url, QUrl::StrictMode);
    // An empty address is allowed and turns checking off. Anything else needs the https scheme and
    // a host, so an http address is refused before it is saved.
    if (!url.isEmpty() &&
        (!parsed.isValid() || parsed.scheme() != QLatin1String("https") || parsed.host().isEmpty()))
        co_return false;
    // Saved before the member changes: if saving throws, the exception reaches the caller and the
    // former address stays in use.
    auto saving = api::saveSetting(std::string(kManifestUrlKey), url.toStdString());
    co_await saving;
    _manifestUrl = url;
    _manifestUrlLoaded = true;
    // The manifest and error came from the former address, so they are dropped. The status has to
    // be idle before the check below, which returns at once while a download or a ready install is
    // recorded.
    UpdateState next = _state;
    next.manifest.reset();
    next.error.clear();
    next.status = UpdateStatus::idle;
    publish(next);
    if (!url.isEmpty()) co_await checkForUpdates();
    // True means that the address was saved; a failed check shows in the state and not in this
    // result.
    co_return true;
}

UpdateController& UpdateController::instance() {
    // Created on first use and never deleted, so references to it stay valid while other static
    // objects are destroyed at exit.
    static UpdateController* controller = new UpdateController();
    return *controller;
}

UpdateController::UpdateController() {
    try {
        _state.currentVersion = QString::fromStdString(api::getCurrentVersion());
    } catch (const std::exception&) {
        // An unknown version is kept as an empty string, so a failure here does not stop the
        // controller from being created.
        _state.currentVersion.clear();
    }
}

void UpdateController::publish(UpdateState next) {
    // An unchanged state sends no signal, so callers can publish without comparing first.
    if (next == _state) return;
    _state = std::move(next);
    emit changed();
}

QCoro::Task<void> UpdateController::checkForUpdates() {
    const UpdateStatus s = _state.status;
    // A check would overwrite the status that a running download tests, or the one that says an
    // update is ready to install.
    if (s == UpdateStatus::downloading || s == UpdateStatus::extracting || s == UpdateStatus::readyToInstall)
        co_return;
    UpdateState next = _state;
    next.status = UpdateStatus::checking;
    publish(next);
    try {
        // The address is read on first need, so a check works without an earlier call to
        // loadManifestUrl().
        if (!_manifestUrlLoaded) co_await loadManifestUrl();
        if (_manifestUrl.isEmpty()) {
            UpdateState none = _state;
            none.status = UpdateStatus::idle;
            publish(none);
            co_return;
        }
        QString url = _manifestUrl;
        // The time in milliseconds changes the address from one request to the next, so a cache
        // keyed by address has no stored answer for it. An address ending in "m.json?ch=a" gets
        // "&t=", one without a question mark gets "?t=".
        url += (url.contains(QLatin1Char('?')) ? QStringLiteral("&t=") : QStringLiteral("?t=")) +
               QString::number(QDateTime::currentMSecsSinceEpoch());
        auto fetching = api::fetchVersionManifest(url.toStdString());
        const std::string body = co_await fetching;
        const VersionManifest manifest = VersionManifest::fromJson(QByteArray::fromStdString(body));
        UpdateState done = _state;
        done.status = UpdateStatus::idle;
        done.manifest = manifest;
        publish(done);
    } catch (const std::exception& e) {
        // The copy keeps the last manifest that was read, so a failed check does not empty the
        // list of versions.
        UpdateState failed = _state;
        failed.status = UpdateStatus::error;
        failed.error = QStringLiteral("Failed to check for updates: ") + QString::fromUtf8(e.what());
        publish(failed);
    }
}

QCoro::Task<void> UpdateController::downloadVersion(VersionInfo info) {
    // Takes a new number for this download; callbacks and resumed code compare it with
    // _downloadRun, and an older run drops out when they differ.
    const int run = ++_downloadRun;
    const QString zip =
        QDir(tarvexDataDir()).filePath(QStringLiteral("updates/") + info.version + QStringLiteral(".zip"));
    UpdateState next = _state;
    next.status = UpdateStatus::downloading;
    next.selectedVersion = info.version;
    next.downloadProgress = 0;
    next.bytesDownloaded = next.totalBytes = 0;
    // Forgets the script of an earlier install, so installAndRestart() cannot start it while
    // another version is being fetched.
    next.scriptPath.reset();
    publish(next);
    try {
        QDir().mkpath(QFileInfo(zip).absolutePath());
        auto sink = api::downloadUpdate(info.url.toStdString(), zip.toStdString());
        // The stream's items and end arrive on this thread; the task waits for the end.
        struct Outcome {
            bool done = false;
            std::optional<QString> error;
        };
        // Shared ownership, because the callbacks may be kept longer than this coroutine's frame.
        // They hold the timer only through a guarded pointer and skip the wake-up once it is gone.
        auto outcome = std::make_shared<Outcome>();
        auto waiter = std::make_shared<QTimer>();
        waiter->setSingleShot(true);
        QPointer<QTimer> wake(waiter.get());
        sink->listen(
            [this, run, sink](const wire::DownloadProgress& p) {
                // A report from a superseded run, or one arriving after the status has left
                // downloading, cancels the stream instead of overwriting the newer state.
                if (run != _downloadRun || _state.status != UpdateStatus::downloading) {
                    sink->cancel();
                    return;
                }
                UpdateState s = _state;
                s.bytesDownloaded = p.bytesDownloaded;
                s.totalBytes = p.totalBytes;
                // An unknown total of 0 gives 0 instead of a division by zero, and 512 of 2048
                // bytes gives 0.25. The clamp holds the result at 1 if more bytes arrive than were
                // announced.
                s.downloadProgress =
                    p.totalBytes > 0 ? std::clamp(double(p.bytesDownloaded) / double(p.totalBytes), 0.0, 1.0)
                                     : 0.0;
                publish(s);
            },
            [outcome, wake](const std::exception& e) {
                // Only recorded here; the coroutine throws it after waking, so a failed stream
                // ends in the same handler as the other failures.
                outcome->error = QString::fromUtf8(e.what());
                outcome->done = true;
                if (wake) wake->start(0);
            },
            [outcome, wake] {
                outcome->done = true;
                if (wake) wake->start(0);
            });
        // `done` is tested before each wait, so an end reported before the coroutine starts
        // waiting is not missed.
        while (!outcome->done && !sink->isClosed()) {
            co_await qCoro(waiter.get(), &QTimer::timeout);
        }
        // Leaves without publishing, because the state now belongs to a newer run or to a
        // cancellation.
        if (run != _downloadRun || _state.status != UpdateStatus::downloading) co_return;
        if (outcome->error) throw std::runtime_error(outcome->error->toStdString());
        UpdateState extracting = _state;
        extracting.status = UpdateStatus::extracting;
        extracting.downloadedZipPath = zip;
        publish(extracting);
        const QString appFolder = QCoreApplication::applicationDirPath();
        // Creates, fills, closes and removes a small file, so an app folder that cannot be written
        // to is reported before the core is asked to apply anything. The 5 is the length of
        // "probe", and the comma closes the file before it is removed.
        QFile probe(QDir(appFolder).filePath(QStringLiteral(".tarvex_write_probe")));
        if (!probe.open(QIODevice::WriteOnly) || probe.write("probe") != 5 ||
            !(probe.close(), probe.remove())) {
            UpdateState failed = _state;
            failed.status = UpdateStatus::error;
            failed.error = QStringLiteral(
                "The app folder is not writable, so the update cannot be installed in place. Move the app to "
                "a writable "
                "location and try again.");
            publish(failed);
            co_return;
        }
        // The core installs nothing whose signature does not verify against the build's key.
        auto applying =
            api::applyUpdate(zip.toStdString(), appFolder.toStdString(), info.version.toStdString());
        // The core answers with the path of a script; installAndRestart() runs it later, so
        // nothing is restarted here.
        const std::string script = co_await applying;
        UpdateState ready = _state;
        ready.status = UpdateStatus::readyToInstall;
        ready.scriptPath = QString::fromStdString(script);
        publish(ready);
    } catch (const std::exception& e) {
        // An error from a superseded run is dropped, so it cannot replace the progress of the
        // newer one.
        if (run != _downloadRun) co_return;
        UpdateState failed = _state;
        failed.status = UpdateStatus::error;
        failed.error = QStringLiteral("Download failed: ") + QString::fromUtf8(e.what());
        publish(failed);
    }
}

void UpdateController::cancelDownload() {
    // Changes the state and does not touch the stream: the next progress report finds the status
    // no longer downloading and cancels it.
    UpdateState next = _state;
    next.status = UpdateStatus::idle;
    next.downloadProgress = 0;
    next.bytesDownloaded = next.totalBytes = 0;
    publish(next);
}

void UpdateController::installAndRestart() {
    // Does nothing until a download has reached readyToInstall, the step that sets the path.
    if (!_state.scriptPath) return;
    // The script runs as a separate process, so it carries on after this one exits. If it cannot
    // be started, the exception goes to the caller and the program keeps running.
    if (!QProcess::startDetached(QStringLiteral("/bin/sh"), {*_state.scriptPath})) {
        throw std::runtime_error("the installer could not be started");
    }
    std::exit(0);
}

// Uses steps of 1024 and one decimal above plain bytes: 1023 gives "1023 B", 1536 gives "1.5 KB"
// and 5242880 gives "5.0 MB". Megabytes are the largest unit, so 2 GB reads "2048.0 MB".
QString updateBytesText(quint64 bytes) {
    if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1048576) return QString::number(bytes / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(bytes / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

}  // namespace tarvex

#include "moc_update_controller.cpp"
