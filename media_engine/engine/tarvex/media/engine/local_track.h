#pragma once
// A track captured on this machine. The peer connection asks it for one source per sender and
// links that source to the sender's encoder (audio: Opus, video: VP8), or straight to the
// payloader where the track encodes once for all its senders. Subclasses give the
// source; the base keeps id, kind, label and the enabled flag, and applies the flag to every live
// source: a source that holds an element named "enable" has its "mute" (volume) or "drop" (valve)
// property set from it.

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

typedef struct _GstElement GstElement;

namespace tarvex::media {

class LocalTrack {
  public:
    LocalTrack(QString id, QString kind, QString label);
    virtual ~LocalTrack();
    LocalTrack(const LocalTrack&) = delete;
    LocalTrack& operator=(const LocalTrack&) = delete;

    const QString& id() const { return _id; }
    const QString& kind() const { return _kind; }
    const QString& label() const { return _label; }
    bool enabled() const { return _enabled.load(); }
    bool ended() const { return _ended.load(); }

    void setEnabled(bool enabled);
    // The track ends: its live sources go silent (or black) and stay so.
    void stop();

    // The capture settings reported in the track map ("settings").
    virtual QVariantMap settings() const { return {}; }

    // A new source for one sender: a floating GstBin with one "src" ghost pad that gives raw
    // media (audio/x-raw or video/x-raw). Null (with the reason in *error) when it cannot be made.
    // Called on the engine thread.
    GstElement* makeSource(QString* error);

    // The track map of the channels: {"id", "label", "kind", "enabled", "settings"}.
    QVariantMap toMap() const;

    // Whether the sources give media encoded once for every sender (audio: Opus), so that a
    // sender adds no encoder of its own.
    virtual bool encodesOnce() const { return false; }

  protected:
    virtual GstElement* createSource(QString* error) = 0;
    // Called once the track has ended, for a subclass that holds a capture of its own.
    virtual void onEnded() {}
    // Called with whether media passes, whenever the enabled flag or the end changes it, for a
    // subclass whose gate sits in a capture of its own.
    virtual void onGate(bool /*pass*/) {}
    // Runs `fn` on every live source (on the engine thread).
    void forEachSource(const std::function<void(GstElement*)>& fn);

  private:
    void applyToSources();

    const QString _id;
    const QString _kind;
    const QString _label;
    std::atomic<bool> _enabled{true};
    std::atomic<bool> _ended{false};
    std::mutex _mutex;
    std::vector<void*> _sources;  // GWeakRef*, one per live source
};

}  // namespace tarvex::media
