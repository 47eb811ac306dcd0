#include "app/providers/shell/guides_notifier.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// Far above the packaged guides; a file larger than this is not read.
constexpr qint64 kMaxManifestBytes = 4 * 1024 * 1024;

}  // namespace

GuidesNotifier& GuidesNotifier::instance() {
    static GuidesNotifier* holder = new GuidesNotifier();
    return *holder;
}

GuidesNotifier::GuidesNotifier(QObject* parent) : StateNotifier(GuidesState{}, parent) {}

QString GuidesNotifier::packagedManifestPath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets/help/manifest.json"));
}

void GuidesNotifier::setManifestPath(const QString& path) {
    _path = path;
    reload();
}

QString GuidesNotifier::assetsFolder() const {
    // The manifest lives in assets/help/; picture paths are relative to assets/.
    const QString path = _path.isEmpty() ? packagedManifestPath() : _path;
    return QFileInfo(path).dir().absoluteFilePath(QStringLiteral(".."));
}

void GuidesNotifier::ensureLoaded() {
    if (!state().loaded) reload();
}

void GuidesNotifier::reload() {
    const QString path = _path.isEmpty() ? packagedManifestPath() : _path;
    GuidesState next;
    next.loaded = true;
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) throw GuidesManifestError("the file cannot be read");
        if (file.size() > kMaxManifestBytes) throw GuidesManifestError("the file is too large");
        next.manifest = readGuidesManifest(file.readAll());
    } catch (const GuidesManifestError& e) {
        logs::app.warning() << "The guides could not be loaded from " + path + ": " +
                                   QString::fromUtf8(e.what());
        next.failed = true;
    }
    setState(std::move(next));
}

}  // namespace tarvex

#include "moc_guides_notifier.cpp"
