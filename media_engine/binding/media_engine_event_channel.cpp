/*
 * Listens once on the engine's global event channel and hands each named event to all live
 * subscribers. A shared flag ties each subscriber entry to its handle, so cancelling needs no
 * access to the list.
 */
#include "binding/media_engine_event_channel.h"

#include "binding/web_rtc.h"

#include <QPointer>

namespace tarvex::media {

namespace {
// Gives the pointer itself by reference, so instance() can fill it and reattach() can test it
// without creating the channel.
MediaEngineEventChannel*& existing() {
    static MediaEngineEventChannel* channel = nullptr;
    return channel;
}
}  // namespace

MediaEngineEventChannel& MediaEngineEventChannel::instance() {
    auto& channel = existing();
    if (!channel) channel = new MediaEngineEventChannel();  // lives for the process
    return *channel;
}

MediaEngineEventChannel::MediaEngineEventChannel() {
    attach();
}

void MediaEngineEventChannel::reattach() {
    if (existing()) existing()->attach();
}

void MediaEngineEventChannel::attach() {
    _engineEvents =
        WebRTC::channels().listen(kGlobalEventChannelName, [this](const QVariantMap& e) { fanOut(e); });
}

EventSubscription MediaEngineEventChannel::subscribe(EnvelopeListener listener) {
    // Ended entries are removed here and nowhere else; fanOut only skips them.
    std::erase_if(_subscribers, [](const Subscriber& s) { return !*s.alive; });
    auto alive = std::make_shared<bool>(true);
    _subscribers.push_back(Subscriber{alive, std::move(listener)});
    return EventSubscription(alive);
}

void MediaEngineEventChannel::fanOut(const QVariantMap& event) {
    const QVariant name = event.value(QStringLiteral("event"));
    if (name.metaType().id() != QMetaType::QString) return;
    // An event {"event": "onDeviceChange"} goes out as {"onDeviceChange": {"event":
    // "onDeviceChange"}}. One added during the walk gets its first event next time.
    const QVariantMap envelope{{name.toString(), event}};
    // A subscriber may subscribe or cancel while it runs: walk a copy and skip those that ended.
    const std::vector<Subscriber> current = _subscribers;
    for (const auto& s : current) {
        if (*s.alive) s.callback(envelope);
    }
}

bool readEnvelope(const QVariantMap& envelope, QString& name, QVariantMap& event) {
    // The outputs are written only after both checks pass, so on false they keep their old values.
    if (envelope.size() != 1) return false;
    const QVariant value = envelope.first();
    if (value.metaType().id() != QMetaType::QVariantMap) return false;
    name = envelope.firstKey();
    event = value.toMap();
    return true;
}

}  // namespace tarvex::media
