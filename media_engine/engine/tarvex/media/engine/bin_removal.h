#pragma once
// Taking a running element out of a running bin for good.

#include <gst/gst.h>

namespace tarvex::media {

// Stops `element` and takes it out of `bin`, which may hold its last reference. Its state is
// locked first: a state change of the bin on another thread (an asynchronous one, which
// webrtcbin's own elements start while the pipeline plays) would otherwise set it playing again
// between its stop and its removal, and the bin would free it with its streaming thread still
// running. Once out of the bin nothing else changes its state, and it is stopped again there.
inline void removeStopped(GstBin* bin, GstElement* element) {
    gst_object_ref(element);
    gst_element_set_locked_state(element, TRUE);
    gst_element_set_state(element, GST_STATE_NULL);
    gst_bin_remove(bin, element);
    gst_element_set_state(element, GST_STATE_NULL);
    gst_object_unref(element);
}

}  // namespace tarvex::media
