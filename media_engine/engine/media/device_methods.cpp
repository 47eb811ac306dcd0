// Devices and desktop sources: "getSources", "selectAudioOutput", "getDesktopSources",
// "updateDesktopSources", and the global "onDeviceChange" and "desktopSource*" events.

#include "media_host_state.h"
#include "test_cameras.h"
#include "tarvex/media/engine/engine_objects.h"
#include "tarvex/media/engine/media_engine_host.h"
#include "tarvex/media/engine/peer_connection.h"

#include <gst/gst.h>

namespace tarvex::media {
namespace {

const QSize kThumbnailSize(320, 180);

// Only the two known names pass. An empty list stays empty, and DesktopSources::list then finds
// nothing.
QStringList sourceTypes(EngineCall& call) {
    QStringList types;
    for (const QVariant& t : call.optionalList(QStringLiteral("types"))) {
        const QString type = t.toString();
        if (type != QLatin1String("screen") && type != QLatin1String("window"))
            failBadArguments(call.method(), QStringLiteral("types"));
        types << type;
    }
    return types;
}

// Each side falls back to its default and is clamped on its own: 5000x50 becomes 1920x50, and a
// width of 0 becomes 1. thumbnailOf therefore never gets an empty box from here.
QSize thumbnailSize(EngineCall& call) {
    const QVariantMap size = call.optionalMap(QStringLiteral("thumbnailSize"));
    const int w = size.value(QStringLiteral("width"), kThumbnailSize.width()).toInt();
    const int h = size.value(QStringLiteral("height"), kThumbnailSize.height()).toInt();
    return QSize(std::clamp(w, 1, 1920), std::clamp(h, 1, 1080));
}

// Points the playback sink behind one remote track's volume at the device; the sink is the first
// element downstream of the volume that has a "device" property.
void routePlayback(GstElement* volume, const QString& deviceId) {
    // Takes a reference of its own, so that each hop can release `current` in the same way and the
    // caller's reference stays untouched.
    GstElement* current = GST_ELEMENT(gst_object_ref(volume));
    // Hop 0 already looks at the volume's neighbour, never at the volume itself. The limit of six
    // bounds the walk, and a missing or unlinked src pad ends it early.
    for (int hop = 0; hop < 6 && current; ++hop) {
        GstPad* src = gst_element_get_static_pad(current, "src");
        gst_object_unref(current);
        current = nullptr;
        if (!src) break;
        GstPad* peer = gst_pad_get_peer(src);
        gst_object_unref(src);
        if (!peer) break;
        current = gst_pad_get_parent_element(peer);
        gst_object_unref(peer);
        // Both conditions are needed: an element in the middle of the chain could have a "device"
        // property without being the output.
        if (current && g_object_class_find_property(G_OBJECT_GET_CLASS(current), "device") &&
            GST_OBJECT_FLAG_IS_SET(current, GST_ELEMENT_FLAG_SINK)) {
            // Null clears the property, which leaves the choice of device to the sink. The
            // toUtf8() temporary lives until the call has returned.
            g_object_set(current, "device", deviceId.isEmpty() ? nullptr : deviceId.toUtf8().constData(),
                         nullptr);
            gst_object_unref(current);
            return;
        }
    }
    // Reached with an element still held only when the hops ran out.
    if (current) gst_object_unref(current);
}

}  // namespace

void registerDeviceMethods(MediaEngineHost& host, const MediaState& state) {
    // The callback keeps the host by reference, so the host must outlive any device notification.
    state->devices = std::make_unique<MediaDevices>([&host] {
        host.postEvent(kGlobalEventChannelName,
                       {{QStringLiteral("event"), QStringLiteral("onDeviceChange")}});
    });
    host.methods().add(QStringLiteral("getSources"), [state](EngineCall& call) -> QVariant {
        QVariantList sources = state->devices->sources();
        sources += test_cameras::devices(test_cameras::count(call.host().options().testCameras));
        return QVariantMap{{QStringLiteral("sources"), sources}};
    });
    host.methods().add(QStringLiteral("selectAudioOutput"), [state](EngineCall& call) -> QVariant {
        const QString deviceId = call.requireString(QStringLiteral("deviceId"));
        // The empty id and "default" need no lookup; both mean the default output, which is always
        // accepted.
        bool known = deviceId.isEmpty() || deviceId == QLatin1String("default");
        for (const QVariant& d : state->devices->sources()) {
            const QVariantMap m = d.toMap();
            if (m.value(QStringLiteral("kind")) == QLatin1String("audiooutput") &&
                m.value(QStringLiteral("deviceId")) == deviceId)
                known = true;
        }
        if (!known) failUnknownObject(QStringLiteral("audio output"), deviceId);
        // Both spellings of the default become the empty string, the form that routePlayback turns
        // into null.
        const QString device = deviceId == QLatin1String("default") ? QString() : deviceId;
        {
            // The lock covers only the stored choice and is released before the playback elements
            // are changed.
            std::lock_guard lock(state->mutex);
            state->audioOutput = device;
        }
        // Moves the remote audio tracks that are already playing; other tracks and those without a
        // volume element are skipped.
        for (const auto& pc : call.objects().peerConnections()) {
            for (const auto& t : pc->transceivers()) {
                if (!t->remote || t->remote->kind() != QLatin1String("audio") || !t->remote->volume) continue;
                // The weak reference yields a strong one, or null when the element is already
                // gone, so a track being torn down is simply passed over. The strong one is
                // released below.
                if (auto* volume =
                        static_cast<GstElement*>(g_weak_ref_get(static_cast<GWeakRef*>(t->remote->volume)))) {
                    routePlayback(volume, device);
                    gst_object_unref(volume);
                }
            }
        }
        return {};
    });
    host.methods().add(QStringLiteral("getDesktopSources"), [state](EngineCall& call) -> QVariant {
        const QSize size = thumbnailSize(call);
        auto sources = DesktopSources::list(sourceTypes(call), size);
        QVariantList maps;
        for (const auto& s : sources) maps << s.toMap(size);
        // Comes after the maps are built, because the move empties `sources`. From here on find()
        // knows the ids being returned.
        state->desktop.remember(std::move(sources));
        return QVariantMap{{QStringLiteral("sources"), maps}};
    });
    host.methods().add(QStringLiteral("updateDesktopSources"), [state](EngineCall& call) -> QVariant {
        const QSize size = thumbnailSize(call);
        // The known listing is replaced at once, so find() already accepts the new ids when their
        // events are posted.
        const QVariantList events = state->desktop.refresh(sourceTypes(call), size);
        // After the answer, so the application's refresh has finished before the changes arrive.
        call.afterAnswer([state, events] {
            for (const QVariant& e : events) state->host.postEvent(kGlobalEventChannelName, e.toMap());
        });
        return QVariantMap{{QStringLiteral("result"), true}};
    });
}

}  // namespace tarvex::media
