/*
 * Hands out one process-wide navigator, built on first use, whose media-devices call forwards to
 * MediaDeviceNative::instance().
 */
#include "binding/navigator_native.h"

#include "binding/media_device_native.h"

namespace tarvex::media {

NavigatorNative& NavigatorNative::instance() {
    static NavigatorNative navigator;
    return navigator;
}

MediaDeviceNative& NavigatorNative::mediaDevices() {
    return MediaDeviceNative::instance();
}

}  // namespace tarvex::media
