#pragma once
// The plain rules of a screen share: what the sharer optimises for, the bitrate ladder of the
// video sender, the quality label a share announces, the cap a viewer's display puts on it, and
// the resolutions and frame rates the source picker offers.

#include <QList>
#include <QSize>
#include <QString>

namespace tarvex {

enum class ScreenContentProfile { motion, text };
QString screenContentProfileName(ScreenContentProfile profile);

// Bit rates of the ladder row for a target of `pixels`, in kbit/s.
int maxBitrateKbpsFor(qint64 pixels);
int minBitrateKbpsFor(qint64 pixels);

// "1080p30" for 1920 x 1080 at 30: the shorter side's name, then the frame rate.
QString screenShareQualityLabel(int width, int height, int fps);

// The share's size capped by the viewer's largest display, keeping the capture's orientation; a
// viewer without a size leaves the capture size.
QSize effectiveShareCap(QSize capture, QSize viewer);

// Half a side for the lower simulcast layer; a side that would drop below 2 stays whole.
int halvedSide(int side);

enum class ScreenShareResolution { p360, p480, p720, p1080, p1440, p4k };
struct ScreenShareResolutionInfo {
    ScreenShareResolution value;
    int longSide;
    int shortSide;
    const char* label;
};
const QList<ScreenShareResolutionInfo>& screenShareResolutions();
const ScreenShareResolutionInfo& screenShareResolutionInfo(ScreenShareResolution value);

enum class ScreenShareFps { fps5, fps15, fps30, fps60 };
int screenShareFpsValue(ScreenShareFps fps);
QString screenShareFpsLabel(ScreenShareFps fps);

// The resolutions a display set allows, in ascending order, and the one chosen at first.
QList<ScreenShareResolution> offeredResolutions(const QList<QSize>& displays);
ScreenShareResolution startingResolution(const QList<ScreenShareResolution>& offered);

}  // namespace tarvex
