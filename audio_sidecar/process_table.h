#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace audio_sidecar {

// One snapshot of all processes: parent ids and lower-case executable names.
struct ProcessTable {
    std::unordered_map<uint32_t, uint32_t> parent;
    std::unordered_map<uint32_t, std::string> image;
};

// Reads /proc. Processes that vanish while it reads are left out.
ProcessTable SnapshotProcFs();

// The lower-case file name of a running process's executable (the link target of /proc/<pid>/exe,
// or the kernel's command name when the link cannot be read); empty when there is no such process.
std::string ProcFsImageName(uint32_t pid);

// True when pid is root or one of its descendants (at most 64 generations down).
bool IsInProcessTree(const ProcessTable& table, uint32_t pid, uint32_t root);

}  // namespace audio_sidecar
