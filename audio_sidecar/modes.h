#pragma once

#include "audio_sidecar/mode_env.h"
#include "audio_sidecar/options.h"

namespace audio_sidecar {

// Every mode takes the parsed options and returns the process exit code: 0 when its input ended or
// a stop was requested, 1 when it cannot start. The one-argument forms use the standard streams and
// the Linux audio layer.
int RunPipeMode(const Options& options, ModeEnv& env);
int RunRenderMode(const Options& options, ModeEnv& env);
int RunRenderPcmMode(const Options& options, ModeEnv& env);
int RunEncodeMode(const Options& options, ModeEnv& env);
int RunPacketMode(const Options& options, ModeEnv& env);
int RunDirectMode(const Options& options, ModeEnv& env);

inline int RunPipeMode(const Options& options) {
    return RunPipeMode(options, StandardModeEnv());
}
inline int RunRenderMode(const Options& options) {
    return RunRenderMode(options, StandardModeEnv());
}
inline int RunRenderPcmMode(const Options& options) {
    return RunRenderPcmMode(options, StandardModeEnv());
}
inline int RunEncodeMode(const Options& options) {
    return RunEncodeMode(options, StandardModeEnv());
}
inline int RunPacketMode(const Options& options) {
    return RunPacketMode(options, StandardModeEnv());
}
inline int RunDirectMode(const Options& options) {
    return RunDirectMode(options, StandardModeEnv());
}

// Runs the mode that options.mode names; unknown names are reported and give 1.
int DispatchMode(const Options& options, ModeEnv& env);

}  // namespace audio_sidecar
