#pragma once
// The quality at which sent images are encoded.

#include <optional>
#include <string>

#include "app/providers/base/preference_notifier.h"

namespace tarvex {

enum class ImageQuality { lossless, balanced, small };
std::string imageQualityName(ImageQuality quality);
std::optional<ImageQuality> imageQualityFromName(const std::string& name);

class ImageQualityNotifier : public EnumPreferenceNotifier<ImageQuality> {
  public:
    explicit ImageQualityNotifier(QObject* parent = nullptr)
        : EnumPreferenceNotifier<ImageQuality>("image_quality", ImageQuality::balanced, imageQualityName,
                                               imageQualityFromName, parent) {}
    QCoro::Task<void> setQuality(ImageQuality quality) { return setEnum(quality); }
};

// Closing the window hides it to the tray. The window listener reads the key itself when the
// window closes; this holder serves the settings screens.
class MinimizeToTrayNotifier : public SwitchPreferenceNotifier {
  public:
    explicit MinimizeToTrayNotifier(QObject* parent = nullptr)
        : SwitchPreferenceNotifier("minimize_to_tray", Default::on, parent) {}
};

}  // namespace tarvex
