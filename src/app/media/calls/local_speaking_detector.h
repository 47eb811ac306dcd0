#pragma once
// Whether the local user speaks, from the capture level and voice score the engine measures.

#include <qcoro/qcorotask.h>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace tarvex {

class LocalSpeakingDetector {
  public:
    using LevelSource = std::function<QCoro::Task<QVariantMap>()>;
    static constexpr double kNoLevelDb = -99;
    static constexpr double kSpeechLevelDb = -45;
    static constexpr double kSpeechScore = 0.6;

    // The engine's "getCaptureLevel" unless another source is given.
    explicit LocalSpeakingDetector(LevelSource source = {});

    // The current decision; an undecidable poll (no usable level) repeats the last answer.
    QCoro::Task<bool> poll(bool muted);
    void reset() { _last = false; }
    bool nativeLevelSeen() const { return _nativeLevelSeen; }

    // The decision for one level report, or none when the report has no usable level.
    static std::optional<bool> decide(const QVariantMap& report);

  private:
    LevelSource _source;
    bool _last = false;
    bool _nativeLevelSeen = false;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);  // polls that outlive the detector
};

}  // namespace tarvex
