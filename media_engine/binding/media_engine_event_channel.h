#pragma once
// The process-wide fan-out of the engine's global events: each event map on "MediaEngine.Event"
// with a text "event" member becomes the envelope {event name: event map} for every subscriber.

#include "tarvex/media/engine_channels.h"

#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

namespace tarvex::media {

class MediaEngineEventChannel {
  public:
    using EnvelopeListener = std::function<void(const QVariantMap& envelope)>;

    static MediaEngineEventChannel& instance();

    // The subscription lasts as long as the returned handle.
    EventSubscription subscribe(EnvelopeListener listener);

    // Follows WebRTC::useChannels: listens on the channels now in use, if the fan-out exists.
    static void reattach();

  private:
    MediaEngineEventChannel();
    void attach();
    void fanOut(const QVariantMap& event);

    struct Subscriber {
        std::shared_ptr<bool> alive;
        EnvelopeListener callback;
    };
    EventSubscription _engineEvents;
    std::vector<Subscriber> _subscribers;
};

// Splits an envelope into its event name and event map; false for anything else.
bool readEnvelope(const QVariantMap& envelope, QString& name, QVariantMap& event);

}  // namespace tarvex::media
