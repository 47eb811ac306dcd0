#pragma once
// The machine's capture and playback devices through GstDeviceMonitor: microphones and speakers
// (PulseAudio) and cameras (Video4Linux). The monitor runs for the engine's life and calls back on
// every device that comes or goes, so the application hears "onDeviceChange".

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

typedef struct _GstDeviceMonitor GstDeviceMonitor;

namespace tarvex::media {

class MediaDevices {
  public:
    // `changed` is called from the monitor's thread.
    explicit MediaDevices(std::function<void()> changed);
    ~MediaDevices();
    MediaDevices(const MediaDevices&) = delete;
    MediaDevices& operator=(const MediaDevices&) = delete;

    // One map per device: {"deviceId", "kind" ("audioinput", "audiooutput", "videoinput"),
    // "label", "groupId"}; monitor sources of speakers are left out.
    QVariantList sources() const;

    // The device paths of the machine's cameras, in the monitor's order.
    static QStringList cameraPaths();

  private:
    GstDeviceMonitor* _monitor = nullptr;
    std::function<void()> _changed;
};

}  // namespace tarvex::media
