#pragma once
// The GStreamer element "tarvexframecryptor": one sink pad, one source pad, one encoded frame per
// buffer. It hands each buffer to its FrameCryptor and pushes what comes back (the same buffer, a
// sealed or opened copy with the same timing, or nothing). Without a cryptor it passes buffers on,
// unless it was made for a connection that requires frame encryption: then a frame passes only
// through an enabled cryptor, and is dropped before one is bound or while it is disabled.
// Placed between encoder and payloader on a sender and between depayloader and decoder on a receiver.

#include <gst/gst.h>

#include <memory>
#include <optional>

#include "frame_cipher.h"

namespace tarvex::media {

class FrameCryptor;

// Registers the element with GStreamer (once per process; gst_init must have run).
void registerFrameCryptorElement();

// A new element bound to the cryptor (which may be null: the element then passes frames on, or drops
// them when encryption is required).
// A chain of known media (`codec`) sets it on every cryptor bound to the element, whatever the
// cryptor was made with: a transceiver learns its kind only once its media is negotiated.
GstElement* makeFrameCryptorElement(std::shared_ptr<FrameCryptor> cryptor, bool encryptionRequired = false,
                                    std::optional<FrameCodec> codec = std::nullopt,
                                    const char* name = nullptr);

// Binds another cryptor (or none) to an element made by makeFrameCryptorElement.
void setElementFrameCryptor(GstElement* element, std::shared_ptr<FrameCryptor> cryptor);

// Unbinds the cryptor when the element holds exactly that one.
void unbindElementFrameCryptor(GstElement* element, const std::shared_ptr<FrameCryptor>& cryptor);

}  // namespace tarvex::media
