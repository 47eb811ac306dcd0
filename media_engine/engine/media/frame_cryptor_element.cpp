/*
 * Runs each encoded frame that enters the sink pad through the bound cryptor and pushes the result
 * out of the source pad. chain() does this on the streaming thread, while the set and unbind
 * functions may change the binding from another thread; they meet at one shared_ptr guarded by the
 * object lock. chain() takes its own copy of that pointer, so a frame in progress finishes with
 * the cryptor it started with. The encryption requirement and the codec are written before the
 * element is linked and are read without the lock.
 */
#include "frame_cryptor_element.h"

#include "frame_cryptor.h"

#include <cstring>
#include <mutex>

namespace {

struct TarvexFrameCryptorElement {
    GstElement parent;
    GstPad* sinkpad;
    GstPad* srcpad;
    // GObject allocates the instance as plain zeroed memory and runs no C++ constructors or
    // destructors on it, so the shared_ptr lives on the heap: made in init, deleted in finalize.
    std::shared_ptr<tarvex::media::FrameCryptor>* cryptor;  // owned; guarded by the object lock
    bool encryptionRequired;                                // set once, before the element is linked
    int codec;  // a FrameCodec, or -1 when the chain's media is not known; set once
};

struct TarvexFrameCryptorElementClass {
    GstElementClass parent_class;
};

GType tarvex_frame_cryptor_element_get_type();
// The macro expects functions with this prefix ending in _init and _class_init, and defines the
// parent_class pointer that finalize() chains up through.
G_DEFINE_TYPE(TarvexFrameCryptorElement, tarvex_frame_cryptor_element, GST_TYPE_ELEMENT)

GstStaticPadTemplate sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
GstStaticPadTemplate srcTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

TarvexFrameCryptorElement* asCryptor(gpointer object) {
    return G_TYPE_CHECK_INSTANCE_CAST(object, tarvex_frame_cryptor_element_get_type(),
                                      TarvexFrameCryptorElement);
}

// Owns the buffer it is given, so each path either pushes it on or releases it. A dropped frame
// still returns GST_FLOW_OK, because an error would travel upstream and stop the stream over a
// single frame.
GstFlowReturn chain(GstPad*, GstObject* parent, GstBuffer* buffer) {
    auto* self = asCryptor(parent);
    std::shared_ptr<tarvex::media::FrameCryptor> cryptor;
    GST_OBJECT_LOCK(self);
    // Copied under the lock and used outside it, so binding another cryptor does not have to wait
    // for a frame to be sealed or opened.
    cryptor = *self->cryptor;
    GST_OBJECT_UNLOCK(self);
    if (!cryptor) {
        if (!self->encryptionRequired) return gst_pad_push(self->srcpad, buffer);
        gst_buffer_unref(buffer);
        return GST_FLOW_OK;
    }

    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        gst_buffer_unref(buffer);
        return GST_FLOW_OK;
    }
    auto outcome = cryptor->process(map.data, static_cast<int>(map.size));
    gst_buffer_unmap(buffer, &map);

    using Outcome = tarvex::media::FrameCryptor::Outcome;
    switch (outcome.kind) {
        case Outcome::Pass:
            // A disabled cryptor passes frames as they are, which a sealed connection never sends.
            if (!self->encryptionRequired) return gst_pad_push(self->srcpad, buffer);
            gst_buffer_unref(buffer);
            return GST_FLOW_OK;
        case Outcome::Drop:
            gst_buffer_unref(buffer);
            return GST_FLOW_OK;
        case Outcome::Replace:
            break;
    }
    // The new frame may differ in length from the incoming one, so it gets a buffer of its own
    // size.
    GstBuffer* out = gst_buffer_new_allocate(nullptr, outcome.frame.size(), nullptr);
    gst_buffer_fill(out, 0, outcome.frame.constData(), outcome.frame.size());
    // Memory is left out of the copy flags, otherwise the old payload would be appended to the new
    // one. Offset 0 with size -1 stands for the whole buffer, which lets the duration carry over
    // along with the timestamps.
    gst_buffer_copy_into(out, buffer, GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS),
                         0, static_cast<gsize>(-1));
    gst_buffer_unref(buffer);
    return gst_pad_push(self->srcpad, out);
}

void finalize(GObject* object) {
    auto* self = asCryptor(object);
    delete self->cryptor;
    self->cryptor = nullptr;
    // Chaining up comes last, since the parent's finalize ends the life of the instance.
    G_OBJECT_CLASS(tarvex_frame_cryptor_element_parent_class)->finalize(object);
}

void tarvex_frame_cryptor_element_class_init(TarvexFrameCryptorElementClass* klass) {
    auto* elementClass = GST_ELEMENT_CLASS(klass);
    G_OBJECT_CLASS(klass)->finalize = finalize;
    gst_element_class_add_static_pad_template(elementClass, &sinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &srcTemplate);
    gst_element_class_set_static_metadata(elementClass, "Tarvex frame cryptor", "Filter/Encoder/Decoder",
                                          "Seals or opens encoded media frames with AES-GCM", "Tarvex");
}

void tarvex_frame_cryptor_element_init(TarvexFrameCryptorElement* self) {
    self->cryptor = new std::shared_ptr<tarvex::media::FrameCryptor>();
    self->encryptionRequired = false;
    self->codec = -1;
    self->sinkpad = gst_pad_new_from_static_template(&sinkTemplate, "sink");
    gst_pad_set_chain_function(self->sinkpad, chain);
    // Caps queries and events go through to the other pad, so the neighbours negotiate with each
    // other as if this element were not there.
    GST_PAD_SET_PROXY_CAPS(self->sinkpad);
    GST_PAD_SET_PROXY_ALLOCATION(self->sinkpad);
    gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);
    self->srcpad = gst_pad_new_from_static_template(&srcTemplate, "src");
    GST_PAD_SET_PROXY_CAPS(self->srcpad);
    gst_element_add_pad(GST_ELEMENT(self), self->srcpad);
}

}  // namespace

namespace tarvex::media {

void registerFrameCryptorElement() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Rank NONE keeps automatic element selection from picking it; it has to be made by name.
        gst_element_register(nullptr, "tarvexframecryptor", GST_RANK_NONE,
                             tarvex_frame_cryptor_element_get_type());
    });
}

GstElement* makeFrameCryptorElement(std::shared_ptr<FrameCryptor> cryptor, bool encryptionRequired,
                                    std::optional<FrameCodec> codec, const char* name) {
    registerFrameCryptorElement();
    GstElement* element = gst_element_factory_make("tarvexframecryptor", name);
    if (!element) return nullptr;
    // Both fields are set before the cryptor is bound, because binding reads the codec, and before
    // the caller can link the element, so no frame is judged by the defaults from init.
    asCryptor(element)->encryptionRequired = encryptionRequired;
    asCryptor(element)->codec = codec ? static_cast<int>(*codec) : -1;
    setElementFrameCryptor(element, std::move(cryptor));
    return element;
}

void setElementFrameCryptor(GstElement* element, std::shared_ptr<FrameCryptor> cryptor) {
    if (!G_TYPE_CHECK_INSTANCE_TYPE(element, tarvex_frame_cryptor_element_get_type())) return;
    auto* self = asCryptor(element);
    // The codec is set before the swap, so this element does not run a frame through the cryptor
    // with the codec it was made with.
    if (cryptor && self->codec >= 0) cryptor->setCodec(static_cast<FrameCodec>(self->codec));
    GST_OBJECT_LOCK(self);
    // After the swap the parameter holds the former cryptor, which is released on return, when the
    // lock is already free.
    self->cryptor->swap(cryptor);
    GST_OBJECT_UNLOCK(self);
}

void unbindElementFrameCryptor(GstElement* element, const std::shared_ptr<FrameCryptor>& cryptor) {
    if (!G_TYPE_CHECK_INSTANCE_TYPE(element, tarvex_frame_cryptor_element_get_type())) return;
    auto* self = asCryptor(element);
    std::shared_ptr<FrameCryptor> old;
    GST_OBJECT_LOCK(self);
    // Comparing first leaves a different cryptor in place if one was bound in the meantime. The
    // reference moves to a variable declared outside the lock, so a last release does not run
    // under it.
    if (*self->cryptor == cryptor) old.swap(*self->cryptor);
    GST_OBJECT_UNLOCK(self);
}

}  // namespace tarvex::media
