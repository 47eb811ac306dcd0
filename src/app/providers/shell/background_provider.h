#pragma once
// The custom window background and the opacity of the panels drawn over it. The image is kept as
// the user picked it, in the file custom_background.img of the data directory, never decoded here.

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

#include "app/providers/base/preference_notifier.h"

namespace tarvex {

struct BackgroundState {
    std::optional<QByteArray> imageBytes;
    double panelOpacity = 1.0;

    bool hasBackground() const { return imageBytes && !imageBytes->isEmpty(); }
    // Omitted arguments keep their field; `clearImage` removes the image whatever `imageBytes` says.
    BackgroundState copyWith(std::optional<QByteArray> bytes = std::nullopt,
                             std::optional<double> opacity = std::nullopt, bool clearImage = false) const;

    bool operator==(const BackgroundState&) const = default;
};

class BackgroundNotifier : public SyncPreferenceNotifier<BackgroundState> {
  public:
    static constexpr const char* kFileName = "custom_background.img";
    using DataDirectory = std::function<QString()>;

    // `dataDirectory` defaults to the active data directory.
    explicit BackgroundNotifier(QObject* parent = nullptr);
    void setDataDirectory(DataDirectory dataDirectory) { _dataDirectory = std::move(dataDirectory); }
    QString imagePath() const;

    QCoro::Task<void> load();
    // Publishes only after the file is written; the file is replaced whole, never half-written.
    QCoro::Task<void> setImage(QByteArray bytes);
    QCoro::Task<void> clearImage();
    QCoro::Task<void> setOpacity(double opacity);

  private:
    QString ensuredDirectory() const;
    DataDirectory _dataDirectory;
};

}  // namespace tarvex
