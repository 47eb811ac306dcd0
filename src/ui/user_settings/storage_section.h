#pragma once
// What the Files & Storage section decides without widgets, shared by the settings window and the
// phone's page: the core trimming the caches after a limit changed, where the auto-download slider
// stands and what it stores, and the words for each image quality.

#include <QString>

#include "app/providers/shell/image_quality_provider.h"

class QObject;

namespace tarvex {

class AppState;

// While `owner` lives, a changed cache limit has the core trim what is over it once the limit has
// rested for 400 ms.
void trimCachesOnLimitChange(AppState& state, QObject* owner);
// The stored threshold for a slider position: whole megabytes, 0 (off) below 34.
long long autoDownloadThresholdAt(double position);
// Where the slider stands for a stored threshold: 0 when off, else the threshold within 34..2048.
double autoDownloadPosition(long long threshold);
// One line on what sending at `quality` does to an image.
QString imageQualityDescription(ImageQuality quality);

}  // namespace tarvex
