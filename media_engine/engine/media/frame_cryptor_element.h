#pragma once
// The GStreamer element "tarvexframecryptor": one sink pad, one source pad, one encoded frame per
// buffer. It hands each buffer to its FrameCryptor and pushes what comes back (the same buffer, a
// sealed or opened copy with the same timing, or nothing). Without a cryptor it passes buffers on.
// Placed between encoder and payloader on a sender and between depayloader and decoder on a receiver.

#include <gst/gst.h>

#include <memory>

namespace tarvex::media {

class FrameCryptor;

// Registers the element with GStreamer (once per process; gst_init must have run).
void registerFrameCryptorElement();

// A new element bound to the cryptor (which may be null: the element then passes frames on).
GstElement* makeFrameCryptorElement(std::shared_ptr<FrameCryptor> cryptor, const char* name = nullptr);

// Binds another cryptor (or none) to an element made by makeFrameCryptorElement.
void setElementFrameCryptor(GstElement* element, std::shared_ptr<FrameCryptor> cryptor);

// Unbinds the cryptor when the element holds exactly that one.
void unbindElementFrameCryptor(GstElement* element, const std::shared_ptr<FrameCryptor>& cryptor);

}  // namespace tarvex::media
