#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio_sidecar/process_table.h"

namespace audio_sidecar {

// One stream that currently plays sound, with the process that owns it.
struct RenderSession {
    uint32_t pid = 0;   // never 0
    std::string image;  // lower-case executable name, empty when unknown
    bool active = false;
};

// Turns a shared window into the set of processes that play its program's sound: the window's own
// process, other processes of the same executable, and descendants of the window process or of its
// top ancestor below the desktop shell. The platform parts (sessions, processes, windows) are
// virtual so that another back end can provide them; the matching rules are shared.
class AudioSessionEnum {
  public:
    virtual ~AudioSessionEnum() = default;

    // The process that owns the window, 0 when the handle is 0 or names no window.
    virtual uint32_t WindowPid(uint64_t windowHandle) = 0;
    virtual std::vector<RenderSession> ListRenderSessions() = 0;
    virtual ProcessTable SnapshotProcesses() = 0;
    virtual std::string ImageName(uint32_t pid) = 0;

    // Distinct process ids in no particular order; empty for window pid 0 or a silent program.
    std::vector<uint32_t> FindAudioPids(uint32_t windowPid);

    static uint32_t TopAncestor(const ProcessTable& table, uint32_t pid);
    static bool IsDescendant(const ProcessTable& table, uint32_t pid, uint32_t ancestor);
    // Desktop shells, session managers, init, terminals' shells and a missing parent (""): climbing
    // never passes them, so programs they started are not related to each other through them.
    static bool IsShellOrSystemRoot(const std::string& image);
};

}  // namespace audio_sidecar
