/*
 * Derives a few colour facts from an image's encoded bytes and hands them to a callback, decoding
 * each cached key just once. A request is keyed by a sampled hash; a finished entry answers at
 * once, a pending one queues the callback, and a new one starts a decode. The decoded first frame
 * is flattened to RGBA bytes and measured in one pass. The cache has no lock, so requests and
 * decode callbacks must run on one thread.
 */
#include "shell/people/showcase_image_stats.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "ui/components/animated_frame_cache.h"

namespace tarvex {

ShowcaseImageStats showcaseStatsOfRgba(const std::uint8_t* rgba, std::size_t count) {
    std::size_t all = 0, opaque = 0, neutral = 0;
    double luminanceSum = 0, totalWeight = 0;
    std::array<double, 12> weight{}, red{}, green{}, blue{};
    for (std::size_t i = 0; i + 4 <= count; i += 4) {
        ++all;
        if (rgba[i + 3] < 128) continue;
        ++opaque;
        const double r = rgba[i] / 255.0, g = rgba[i + 1] / 255.0, b = rgba[i + 2] / 255.0;
        const double max = std::max({r, g, b}), min = std::min({r, g, b});
        luminanceSum += 0.2126 * r + 0.7152 * g + 0.0722 * b;
        const double c = max - min;
        const double s = max == 0 ? 0 : c / max;
        // Near-greys count towards monochrome; the stricter test below picks the pixels that vote
        // for a hue.
        if (s < 0.18 || c < 0.1) ++neutral;
        if (s >= 0.25 && max >= 0.15 && min <= 0.95) {
            double h = 0;
            if (c != 0) {
                if (max == r)
                    h = std::fmod((g - b) / c, 6.0), h = h < 0 ? h + 6 : h;
                else if (max == g)
                    h = (b - r) / c + 2;
                else
                    h = (r - g) / c + 4;
            }
            // Twelve bins of 30 degrees each: orange (255, 128, 0) has h = 0.502, so 2 * h = 1.004
            // falls in bin 1.
            const int bin = std::clamp(int(std::floor(2 * h)), 0, 11);
            const double w = s * max;
            weight[bin] += w;
            totalWeight += w;
            red[bin] += r * w;
            green[bin] += g * w;
            blue[bin] += b * w;
        }
    }
    ShowcaseImageStats stats;
    // With no opaque pixel the defaults are returned, which also keeps the divisions below from
    // dividing by zero.
    if (opaque == 0) return stats;
    stats.isMonochrome = double(neutral) / double(opaque) >= 0.92;
    // The colour votes must carry enough weight: 100 opaque pixels need a total of at least 3.
    if (!stats.isMonochrome && totalWeight >= 0.03 * double(opaque)) {
        const auto top = std::max_element(weight.begin(), weight.end());  // the first of equals
        const std::size_t bin = std::size_t(top - weight.begin());
        if (*top > 0) {
            const auto unit = [](double v) { return std::clamp(v, 0.0, 1.0); };
            const QColor mean = QColor::fromRgbF(float(unit(red[bin] / *top)), float(unit(green[bin] / *top)),
                                                 float(unit(blue[bin] / *top)));
            // Qt reports a hue of -1 for a grey, which is replaced by 0 below.
            const float hue = mean.hslHueF();
            stats.dominantColor =
                QColor::fromHslF(hue < 0 ? 0 : hue, std::clamp(mean.hslSaturationF(), 0.45f, 0.85f),
                                 std::clamp(mean.lightnessF(), 0.35f, 0.62f));
        }
    }
    stats.hasTransparency = all >= 1 && double(all - opaque) / double(all) >= 0.05;
    stats.luminance = luminanceSum / double(opaque);
    return stats;
}

std::uint32_t showcaseStatsKey(const QByteArray& bytes) {
    const auto length = std::size_t(bytes.size());
    // Longer input is sampled: 10000 bytes give a step of 2, so 5000 are read.
    const std::size_t step = length <= 4096 ? 1 : length / 4096;
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < length; i += step) {
        hash ^= std::uint8_t(bytes[qsizetype(i)]);
        hash *= 16777619u;
    }
    return hash ^ std::uint32_t(length);
}

namespace {

// While result is empty a decode is pending and callbacks collect in waiting.
struct Entry {
    std::optional<ShowcaseImageStats> result;
    std::vector<std::function<void(ShowcaseImageStats)>> waiting;
};

QHash<std::uint32_t, std::shared_ptr<Entry>>& cache() {
    static QHash<std::uint32_t, std::shared_ptr<Entry>> entries;
    return entries;
}

ShowcaseImageStats statsOfFrames(const SharedFrames& frames) {
    if (!frames || frames->frames.isEmpty()) return {};
    const QImage image = frames->frames.first().image.convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull()) return {};
    std::vector<std::uint8_t> pixels;
    pixels.reserve(std::size_t(image.width()) * std::size_t(image.height()) * 4);
    // Rows are copied singly because a QImage scan line may have padding, while the statistics
    // expect packed pixels.
    for (int y = 0; y < image.height(); ++y) {
        const uchar* line = image.constScanLine(y);
        pixels.insert(pixels.end(), line, line + std::size_t(image.width()) * 4);
    }
    return showcaseStatsOfRgba(pixels.data(), pixels.size());
}

}  // namespace

void showcaseImageStats(const QByteArray& bytes, QObject* context,
                        std::function<void(ShowcaseImageStats)> done) {
    if (bytes.isEmpty()) return done({});
    auto& entries = cache();
    // Clearing loses no callbacks: a pending decode holds its own reference to its entry.
    if (entries.size() > kShowcaseStatsCacheLimit) entries.clear();
    const std::uint32_t key = showcaseStatsKey(bytes);
    QPointer<QObject> guard(context);
    // The callback is dropped if context is gone by delivery time.
    auto deliver = [guard, done = std::move(done)](ShowcaseImageStats stats) {
        if (guard) done(stats);
    };
    if (const auto found = entries.find(key); found != entries.end()) {
        if ((*found)->result) return deliver(*(*found)->result);
        (*found)->waiting.push_back(std::move(deliver));
        return;
    }
    auto entry = std::make_shared<Entry>();
    entry->waiting.push_back(std::move(deliver));
    entries.insert(key, entry);
    // Decoded off the UI thread under the frame cache's limits, first frame only, 40 px wide.
    AnimatedFrameCache::instance().decode(bytes, QSize(40, 0), true, [entry](SharedFrames frames) {
        // A failed decode stores default statistics too, so it is not retried while the entry
        // stays cached.
        entry->result = statsOfFrames(frames);
        // The list is emptied before the calls, so a waiter may request the same image again and
        // is answered from result.
        for (auto& waiter : std::exchange(entry->waiting, {})) waiter(*entry->result);
    });
}

}  // namespace tarvex
