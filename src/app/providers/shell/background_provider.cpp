#include "app/providers/shell/background_provider.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <cmath>
#include <stdexcept>

#include "app/data_directory.h"

namespace tarvex {

BackgroundState BackgroundState::copyWith(std::optional<QByteArray> bytes, std::optional<double> opacity,
                                          bool clearImage) const {
    BackgroundState next = *this;
    if (bytes) next.imageBytes = std::move(bytes);
    if (opacity) next.panelOpacity = *opacity;
    if (clearImage) next.imageBytes.reset();
    return next;
}

BackgroundNotifier::BackgroundNotifier(QObject* parent)
    : SyncPreferenceNotifier<BackgroundState>("bg_panel_opacity", BackgroundState{}, parent),
      _dataDirectory([] { return tarvexDataDir(); }) {}

QString BackgroundNotifier::ensuredDirectory() const {
    const QString directory = _dataDirectory();
    if (!QDir().mkpath(directory)) throw std::runtime_error("cannot create " + directory.toStdString());
    return directory;
}

QString BackgroundNotifier::imagePath() const {
    return _dataDirectory() + "/" + kFileName;
}

QCoro::Task<void> BackgroundNotifier::load() {
    QPointer<BackgroundNotifier> self(this);
    try {
        const prefs::StoredText text = co_await readStored();
        if (!self) co_return;
        BackgroundState next;
        next.panelOpacity = prefs::readReal(text, 1.0);
        const QString path = self->ensuredDirectory() + "/" + kFileName;
        if (QFile::exists(path)) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
            next.imageBytes = file.readAll();
        }
        self->publish(std::move(next));
    } catch (const std::exception& e) {
        logPreferenceFailure("Failed to load background: ", e);
    }
}

QCoro::Task<void> BackgroundNotifier::setImage(QByteArray bytes) {
    try {
        QSaveFile file(ensuredDirectory() + "/" + kFileName);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            throw std::runtime_error(file.errorString().toStdString());
        }
        publish(state().copyWith(bytes));
    } catch (const std::exception& e) {
        logPreferenceFailure("Failed to save background: ", e);
    }
    co_return;
}

QCoro::Task<void> BackgroundNotifier::clearImage() {
    try {
        const QString path = ensuredDirectory() + "/" + kFileName;
        if (QFile::exists(path) && !QFile::remove(path))
            throw std::runtime_error("cannot delete " + path.toStdString());
        publish(state().copyWith(std::nullopt, std::nullopt, true));
    } catch (const std::exception& e) {
        logPreferenceFailure("Failed to clear background: ", e);
    }
    co_return;
}

QCoro::Task<void> BackgroundNotifier::setOpacity(double opacity) {
    if (!std::isfinite(opacity)) co_return;
    const double clamped = std::clamp(opacity, 0.0, 1.0);
    publish(state().copyWith(std::nullopt, clamped));
    try {
        co_await save(prefs::shortestRealText(clamped));
    } catch (const std::exception& e) {
        logPreferenceFailure("Failed to save bg opacity: ", e);
    }
}

}  // namespace tarvex
