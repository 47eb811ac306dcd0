#pragma once

#include "audio_sidecar/audio_backend.h"
#include "audio_sidecar/byte_stream.h"

namespace audio_sidecar {

// What a mode talks to: its binary input and output, the descriptor that pipe mode watches for the
// stop byte, and the platform's audio layer. The program passes the standard streams and the
// Linux layer; tests pass memory streams and fakes.
struct ModeEnv {
    ByteSource& in;
    ByteSink& out;
    int stopFd;
    AudioBackend& audio;
};

ModeEnv& StandardModeEnv();

}  // namespace audio_sidecar
