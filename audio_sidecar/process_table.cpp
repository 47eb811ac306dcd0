#include "audio_sidecar/process_table.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unordered_set>

namespace audio_sidecar {
namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool ReadParent(uint32_t pid, uint32_t& parent, std::string& comm) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line)) return false;
    // The command name sits in parentheses and may itself hold spaces or parentheses.
    const size_t open = line.find('(');
    const size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    comm = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    long ppid = 0;
    if (!(rest >> state >> ppid)) return false;
    parent = static_cast<uint32_t>(ppid);
    return true;
}

}  // namespace

std::string ProcFsImageName(uint32_t pid) {
    if (pid == 0) return {};
    const std::string base = "/proc/" + std::to_string(pid);
    char target[PATH_MAX];
    const ssize_t n = ::readlink((base + "/exe").c_str(), target, sizeof(target) - 1);
    if (n > 0) {
        std::string path(target, static_cast<size_t>(n));
        // A replaced executable reads "/usr/bin/x (deleted)".
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() &&
            path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
            path.resize(path.size() - deleted.size());
        }
        const size_t slash = path.find_last_of('/');
        return Lower(slash == std::string::npos ? path : path.substr(slash + 1));
    }
    std::ifstream comm(base + "/comm");
    std::string name;
    if (std::getline(comm, name)) return Lower(name);
    return {};
}

ProcessTable SnapshotProcFs() {
    ProcessTable table;
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr) return table;
    while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const unsigned long pid = std::strtoul(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid == 0 || pid > UINT32_MAX) continue;
        uint32_t parent = 0;
        std::string comm;
        if (!ReadParent(static_cast<uint32_t>(pid), parent, comm)) continue;
        table.parent[static_cast<uint32_t>(pid)] = parent;
        std::string image = ProcFsImageName(static_cast<uint32_t>(pid));
        table.image[static_cast<uint32_t>(pid)] = image.empty() ? Lower(comm) : image;
    }
    ::closedir(dir);
    return table;
}

bool IsInProcessTree(const ProcessTable& table, uint32_t pid, uint32_t root) {
    std::unordered_set<uint32_t> visited;
    uint32_t current = pid;
    for (int depth = 0; depth < 64; ++depth) {
        if (current == root) return true;
        if (!visited.insert(current).second) return false;
        const auto it = table.parent.find(current);
        if (it == table.parent.end() || it->second == 0 || it->second == current) return false;
        current = it->second;
    }
    return false;
}

}  // namespace audio_sidecar
