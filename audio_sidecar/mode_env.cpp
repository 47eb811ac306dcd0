/*
 * Builds one environment over the standard streams on first use and returns it to every caller.
 */
#include "audio_sidecar/mode_env.h"

#include <unistd.h>

namespace audio_sidecar {

ModeEnv& StandardModeEnv() {
    static FdByteSource in(STDIN_FILENO);
    static FdByteSink out(STDOUT_FILENO);
    static ModeEnv env{in, out, STDIN_FILENO, DefaultAudioBackend()};
    return env;
}

}  // namespace audio_sidecar
