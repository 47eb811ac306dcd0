/*
 * Keeps one media track's enabled and ended state in step with every source element made for it.
 * Sources belong to the pipelines that use them; the track holds weak references under _mutex, so
 * it never keeps a source alive. A source passes media only while the track is enabled and not
 * ended, and each change of either flag is applied to the live sources and then reported through
 * onGate.
 */
#include "tarvex/media/engine/local_track.h"

#include <gst/gst.h>

namespace tarvex::media {

namespace {

// Mutes (volume) or drops (valve) the source's element named "enable".
void applyGate(GstElement* source, bool pass) {
    // A source that is no bin, or has no element of that name, is left ungated.
    if (!GST_IS_BIN(source)) return;
    GstElement* gate = gst_bin_get_by_name(GST_BIN(source), "enable");
    if (!gate) return;
    GObjectClass* klass = G_OBJECT_GET_CLASS(gate);
    // The properties are looked up because volume has "mute" and valve has "drop"; setting an
    // absent one would only log a warning.
    if (g_object_class_find_property(klass, "mute")) g_object_set(gate, "mute", !pass, nullptr);
    if (g_object_class_find_property(klass, "drop")) g_object_set(gate, "drop", !pass, nullptr);
    gst_object_unref(gate);
}

}  // namespace

LocalTrack::LocalTrack(QString id, QString kind, QString label)
    : _id(std::move(id)), _kind(std::move(kind)), _label(std::move(label)) {}

LocalTrack::~LocalTrack() {
    for (void* ref : _sources) {
        g_weak_ref_clear(static_cast<GWeakRef*>(ref));
        delete static_cast<GWeakRef*>(ref);
    }
}

void LocalTrack::setEnabled(bool enabled) {
    _enabled = enabled;
    applyToSources();
}

void LocalTrack::stop() {
    // The exchange lets just one caller see false, so onEnded runs once however often stop() is
    // called.
    const bool first = !_ended.exchange(true);
    applyToSources();
    if (first) onEnded();
}

GstElement* LocalTrack::makeSource(QString* error) {
    GstElement* source = createSource(error);
    if (!source) return nullptr;
    std::lock_guard lock(_mutex);
    // Forget sources that are gone before adding this one.
    std::erase_if(_sources, [](void* ref) {
        GObject* object = static_cast<GObject*>(g_weak_ref_get(static_cast<GWeakRef*>(ref)));
        if (object) {
            g_object_unref(object);
            return false;
        }
        g_weak_ref_clear(static_cast<GWeakRef*>(ref));
        delete static_cast<GWeakRef*>(ref);
        return true;
    });
    auto* ref = new GWeakRef;
    g_weak_ref_init(ref, source);
    _sources.push_back(ref);
    // The flags are read after the source is listed, so one made while the track is disabled or
    // ended starts closed.
    const bool pass = enabled() && !ended();
    applyGate(source, pass);
    return source;
}

void LocalTrack::forEachSource(const std::function<void(GstElement*)>& fn) {
    std::vector<GstElement*> live;
    {
        std::lock_guard lock(_mutex);
        for (void* ref : _sources) {
            auto* source = static_cast<GstElement*>(g_weak_ref_get(static_cast<GWeakRef*>(ref)));
            if (source) live.push_back(source);
        }
    }
    // The callbacks run outside the lock, so fn may call methods that take _mutex; the strong
    // references keep the elements alive meanwhile.
    for (GstElement* source : live) {
        fn(source);
        gst_object_unref(source);
    }
}

void LocalTrack::applyToSources() {
    const bool pass = enabled() && !ended();
    {
        std::lock_guard lock(_mutex);
        for (void* ref : _sources) {
            GstElement* source = static_cast<GstElement*>(g_weak_ref_get(static_cast<GWeakRef*>(ref)));
            if (!source) continue;
            applyGate(source, pass);
            gst_object_unref(source);
        }
    }
    onGate(pass);
}

QVariantMap LocalTrack::toMap() const {
    return {{QStringLiteral("id"), _id},
            {QStringLiteral("label"), _label},
            {QStringLiteral("kind"), _kind},
            {QStringLiteral("enabled"), enabled()},
            {QStringLiteral("settings"), settings()}};
}

}  // namespace tarvex::media
