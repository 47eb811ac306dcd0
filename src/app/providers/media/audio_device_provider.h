#pragma once
// The chosen microphone, speaker and camera; none means the system default device.

#include "app/providers/base/preference_notifier.h"

namespace tarvex {

class DeviceNotifier : public OptionalTextPreferenceNotifier {
  public:
    using OptionalTextPreferenceNotifier::OptionalTextPreferenceNotifier;
    // The empty id chooses the system default again.
    QCoro::Task<void> setDevice(std::string deviceId) { return setText(std::move(deviceId)); }
};

class AudioInputDeviceNotifier : public DeviceNotifier {
  public:
    explicit AudioInputDeviceNotifier(QObject* parent = nullptr)
        : DeviceNotifier("audio_input_device", parent) {}
};

class AudioOutputDeviceNotifier : public DeviceNotifier {
  public:
    explicit AudioOutputDeviceNotifier(QObject* parent = nullptr)
        : DeviceNotifier("audio_output_device", parent) {}
};

class CameraDeviceNotifier : public DeviceNotifier {
  public:
    explicit CameraDeviceNotifier(QObject* parent = nullptr) : DeviceNotifier("camera_device", parent) {}
};

}  // namespace tarvex
