/*
 * Runs the mode named in the options and returns its result; "system" and "process" share one
 * function, which looks at the name again. An unknown name logs an error, prints the usage and
 * returns 1.
 */
#include "audio_sidecar/log.h"
#include "audio_sidecar/modes.h"

namespace audio_sidecar {

int DispatchMode(const Options& options, ModeEnv& env) {
    const std::string& mode = options.mode;
    if (mode == "pipe") return RunPipeMode(options, env);
    if (mode == "render") return RunRenderMode(options, env);
    if (mode == "render-pcm") return RunRenderPcmMode(options, env);
    if (mode == "encode") return RunEncodeMode(options, env);
    if (mode == "packet") return RunPacketMode(options, env);
    if (mode == "system" || mode == "process") return RunDirectMode(options, env);
    Log("ERROR: Unknown mode '%s'", mode.c_str());
    PrintUsage();
    return 1;
}

}  // namespace audio_sidecar
