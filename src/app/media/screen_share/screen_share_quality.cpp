/*
 * Holds the arithmetic and tables behind a share's settings, with no state beyond constant tables.
 * Pixel counts select a bitrate row, display sizes select the resolutions to offer, and a viewer's
 * size shrinks the capture to a cap. Sizes are compared by longer and shorter side, so rotated
 * screens follow the same rules.
 */
#include "app/media/screen_share/screen_share_quality.h"

#include <algorithm>

namespace tarvex {

QString screenContentProfileName(ScreenContentProfile profile) {
    return profile == ScreenContentProfile::text ? QStringLiteral("text") : QStringLiteral("motion");
}

namespace {

struct LadderRow {
    qint64 upTo;
    int maxKbps;
    int minKbps;
};
// Rows must stay in ascending order, because the first one whose bound is not exceeded wins.
// Bounds are inclusive: 1280x720 is 921600 pixels and gets 3000 and 800, one pixel more gets 6000
// and 1500.
constexpr LadderRow kLadder[] = {
    {230400, 800, 300},    {409920, 1500, 500},   {921600, 3000, 800},
    {2073600, 6000, 1500}, {3686400, 9000, 2000},
};

const LadderRow& rowFor(qint64 pixels) {
    // Used above the last bound, for example 3840x2160; its own bound is not compared.
    static constexpr LadderRow kTop{0, 15000, 2500};
    for (const LadderRow& row : kLadder)
        if (pixels <= row.upTo) return row;
    return kTop;
}

}  // namespace

int maxBitrateKbpsFor(qint64 pixels) {
    return rowFor(pixels).maxKbps;
}

int minBitrateKbpsFor(qint64 pixels) {
    return rowFor(pixels).minKbps;
}

QString screenShareQualityLabel(int width, int height, int fps) {
    const int shortSide = std::min(width, height);
    QString name;
    switch (shortSide) {
        case 360:
            name = QStringLiteral("360p");
            break;
        case 480:
            name = QStringLiteral("480p");
            break;
        case 720:
            name = QStringLiteral("720p");
            break;
        case 1080:
            name = QStringLiteral("1080p");
            break;
        case 1440:
            name = QStringLiteral("1440p");
            break;
        case 2160:
            name = QStringLiteral("4K");
            break;
        default:
            name = QString::number(shortSide) + QLatin1Char('p');
    }
    return name + QString::number(fps);
}

QSize effectiveShareCap(QSize capture, QSize viewer) {
    if (viewer.width() <= 0 || viewer.height() <= 0) return capture;
    // Long sides are compared with long, short with short. A 2560x1440 capture for a 1080x1920
    // viewer gives 1920x1080, still landscape like the capture.
    const int longSide =
        std::min(std::max(capture.width(), capture.height()), std::max(viewer.width(), viewer.height()));
    const int shortSide =
        std::min(std::min(capture.width(), capture.height()), std::min(viewer.width(), viewer.height()));
    if (capture.width() < capture.height()) return QSize(shortSide, longSide);
    return QSize(longSide, shortSide);
}

int halvedSide(int side) {
    const int half = side / 2;
    // 1080 becomes 540, while 3 would become 1 and so stays 3.
    return half >= 2 ? half : side;
}

const QList<ScreenShareResolutionInfo>& screenShareResolutions() {
    static const QList<ScreenShareResolutionInfo> kAll = {
        {ScreenShareResolution::p360, 640, 360, "360p"},
        {ScreenShareResolution::p480, 854, 480, "480p"},
        {ScreenShareResolution::p720, 1280, 720, "720p"},
        {ScreenShareResolution::p1080, 1920, 1080, "1080p"},
        {ScreenShareResolution::p1440, 2560, 1440, "1440p"},
        {ScreenShareResolution::p4k, 3840, 2160, "4K"},
    };
    return kAll;
}

const ScreenShareResolutionInfo& screenShareResolutionInfo(ScreenShareResolution value) {
    // The enum value is the list index, so the list and the enum must keep the same order.
    return screenShareResolutions()[static_cast<int>(value)];
}

int screenShareFpsValue(ScreenShareFps fps) {
    switch (fps) {
        case ScreenShareFps::fps5:
            return 5;
        case ScreenShareFps::fps15:
            return 15;
        case ScreenShareFps::fps30:
            return 30;
        case ScreenShareFps::fps60:
            break;
    }
    return 60;
}

QString screenShareFpsLabel(ScreenShareFps fps) {
    return QString::number(screenShareFpsValue(fps)) + QStringLiteral(" FPS");
}

QList<ScreenShareResolution> offeredResolutions(const QList<QSize>& displays) {
    QList<ScreenShareResolution> offered;
    for (const ScreenShareResolutionInfo& info : screenShareResolutions()) {
        if (displays.isEmpty()) {
            offered << info.value;
            continue;
        }
        // One display must cover both sides by itself. A 1366x768 screen allows 360p, 480p and
        // 720p, but not 1080p. With no known displays, everything is offered.
        const bool fits = std::any_of(displays.begin(), displays.end(), [&](const QSize& d) {
            return std::max(d.width(), d.height()) >= info.longSide &&
                   std::min(d.width(), d.height()) >= info.shortSide;
        });
        if (fits) offered << info.value;
    }
    // Keeps the list from being empty, which the starting choice relies on.
    if (offered.isEmpty()) offered << ScreenShareResolution::p360;
    return offered;
}

ScreenShareResolution startingResolution(const QList<ScreenShareResolution>& offered) {
    if (offered.contains(ScreenShareResolution::p1080)) return ScreenShareResolution::p1080;
    // The list must be non-empty and ascending, so the last entry is the largest one offered.
    return offered.last();
}

}  // namespace tarvex
