#pragma once
// Colour statistics of a showcase picture (a game's cover or key art, a company's logo), which
// the game card takes its accent colour and its logo plates from: the dominant colour (none for
// a nearly grey picture or one with too little colour), whether it is monochrome or partly
// transparent, and its mean luminance. Computed off the UI thread on a 40 px wide thumbnail and
// kept per content for the life of the process.

#include <QByteArray>
#include <QColor>
#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>

namespace tarvex {

struct ShowcaseImageStats {
    std::optional<QColor> dominantColor;
    bool isMonochrome = false;
    bool hasTransparency = false;
    double luminance = 0.5;  // of the opaque pixels, 0 to 1

    bool operator==(const ShowcaseImageStats&) const = default;
};

// The statistics of `count` bytes of 8-bit RGBA pixels with straight alpha; the neutral
// statistics when no pixel is opaque.
ShowcaseImageStats showcaseStatsOfRgba(const std::uint8_t* rgba, std::size_t count);

// The sampled content key the statistics are cached under: FNV-1a over at most about 4096 of
// the bytes, xor the length.
std::uint32_t showcaseStatsKey(const QByteArray& bytes);

// Hands `done` the statistics of `bytes` on the UI thread while `context` lives (at once for
// empty bytes or a cached result). Never fails: undecodable bytes give the neutral statistics.
void showcaseImageStats(const QByteArray& bytes, QObject* context,
                        std::function<void(ShowcaseImageStats)> done);

// The number of contents whose statistics are held; past this the cache starts over.
inline constexpr int kShowcaseStatsCacheLimit = 128;

}  // namespace tarvex
