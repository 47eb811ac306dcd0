#pragma once
// Why a camera that was asked for did not start, in the words the user is told: the system lists
// no camera at all, or it lists one that would not open. Both the call and the voice channel
// holders tell the user this when "Turn on camera" leaves the camera off.

#include <QString>
#include <qcoro/qcorotask.h>

namespace tarvex {

// The media devices list at least one camera; a list that cannot be read lists none.
QCoro::Task<bool> anyCameraListed();

// "No camera found" without a listed camera, else "Couldn't start the camera".
QString cameraStartFailure(bool anyCameraListed);

}  // namespace tarvex
