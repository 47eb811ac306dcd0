#include "app/providers/shell/image_quality_provider.h"

namespace tarvex {

std::string imageQualityName(ImageQuality quality) {
    switch (quality) {
        case ImageQuality::lossless:
            return "lossless";
        case ImageQuality::small:
            return "small";
        case ImageQuality::balanced:
            break;
    }
    return "balanced";
}

std::optional<ImageQuality> imageQualityFromName(const std::string& name) {
    if (name == "lossless") return ImageQuality::lossless;
    if (name == "balanced") return ImageQuality::balanced;
    if (name == "small") return ImageQuality::small;
    return std::nullopt;
}

}  // namespace tarvex
