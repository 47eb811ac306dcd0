#pragma once
// The process's navigator: its media-devices object reaches the engine's capture and devices.

namespace tarvex::media {

class MediaDeviceNative;

class NavigatorNative {
  public:
    static NavigatorNative& instance();
    MediaDeviceNative& mediaDevices();

  private:
    NavigatorNative() = default;
};

}  // namespace tarvex::media
