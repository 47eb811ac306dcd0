#pragma once
// A video track captured on this machine: a camera (v4l2src on the chosen or first device, a test
// pattern where the machine has no camera), a whole X11 screen or one X11 window (ximagesrc). The
// source is scaled and paced to the size and rate asked for, and gated by the track's enabled flag.
//
// A screen or window is captured once per track, however many consumers it has (the preview, the
// senders): each ximagesrc holds the X server grabbed while it reads a frame and takes Xlib's
// process-wide lock inside that grab, so two of them in one process (or one and any new X
// connection) can lock each other out for good. Every consumer's source is fed from that one
// capture.

#include "tarvex/media/engine/local_track.h"

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>

namespace tarvex::media {

struct VideoCaptureSpec {
    enum class Kind { Camera, TestPattern, Screen, Window } kind = Kind::TestPattern;
    QString device;         // camera: the device path
    int testCamera = 0;     // test pattern: the test camera's number (1..), 0 for the plain pattern
    int screen = 0;         // screen: the X screen number
    unsigned long xid = 0;  // window: the X window id
    QString sourceId;       // the id the application chose ("screen:0", "window:0x...")
    int width = 640;
    int height = 480;
    int frameRate = 30;
};

class DesktopFeed;

class VideoCaptureTrack : public LocalTrack {
  public:
    VideoCaptureTrack(QString id, VideoCaptureSpec spec);
    ~VideoCaptureTrack() override;

    const VideoCaptureSpec& spec() const { return _spec; }
    QVariantMap settings() const override;

    // "detail" for text-like content, "" for none; reported in the settings.
    void setContentHint(const QString& hint);

    // Reads the camera constraints ("width"/"height"/"frameRate" ideals, "optional" [{"sourceId"}],
    // and the engine's "testCameras" count): the chosen camera (a real or a test one), else the
    // first real one, else the first test camera, else the plain test pattern.
    static VideoCaptureSpec cameraSpec(const QVariantMap& videoConstraints);

  protected:
    GstElement* createSource(QString* error) override;
    void onEnded() override;

  private:
    // A consumer's source of the shared screen or window capture, which starts with the first.
    GstElement* desktopSource(QString* error);

    const VideoCaptureSpec _spec;
    mutable std::mutex _mutex;
    QString _contentHint;
    std::mutex _feedMutex;
    std::unique_ptr<DesktopFeed> _feed;
};

// Reads an integer constraint given as a number, {"ideal": n}, {"exact": n} or {"max": n}.
int constraintInt(const QVariant& value, int fallback);

}  // namespace tarvex::media
