/*
 * Looks for a camera among the listed media devices and picks the matching failure message.
 */
#include "app/media/calls/camera_presence.h"

#include <exception>

#include "binding/media_device_native.h"

namespace tarvex {

QCoro::Task<bool> anyCameraListed() {
    QList<media::MediaDeviceInfo> devices;
    try {
        devices = co_await media::MediaDeviceNative::instance().enumerateDevices();
    } catch (const std::exception&) {
        co_return false;
    }
    // Entries of other kinds do not count: a list holding only "audioinput" gives false, and so
    // "No camera found".
    for (const media::MediaDeviceInfo& device : devices)
        if (device.kind == QLatin1String("videoinput")) co_return true;
    co_return false;
}

QString cameraStartFailure(bool anyCameraListed) {
    return anyCameraListed ? QStringLiteral("Couldn't start the camera") : QStringLiteral("No camera found");
}

}  // namespace tarvex
