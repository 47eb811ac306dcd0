#pragma once

#include "audio_sidecar/audio_session_enum.h"

namespace audio_sidecar {

// Sessions are the server's playback streams with their owning process id, processes come from
// /proc, and windows are X11 windows named by their id.
class LinuxAudioSessionEnum final : public AudioSessionEnum {
  public:
    uint32_t WindowPid(uint64_t windowHandle) override;
    std::vector<RenderSession> ListRenderSessions() override;
    ProcessTable SnapshotProcesses() override { return SnapshotProcFs(); }
    std::string ImageName(uint32_t pid) override { return ProcFsImageName(pid); }
};

}  // namespace audio_sidecar
