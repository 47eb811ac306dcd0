/*
 * Picks the processes whose sound belongs to a window by comparing each render session with the
 * window's process and its place in the process tree. FindAudioPids reads the sessions and the
 * process table once, finds the top ancestor, then tests every session against the same snapshot.
 * Both tree walks stop at an unknown parent, a root image, a repeated pid or a climb limit.
 */
#include "audio_sidecar/audio_session_enum.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>

#include "audio_sidecar/log.h"
#include "log.h"

namespace audio_sidecar {
namespace {

// A parent missing from the table gives an empty name, which IsShellOrSystemRoot lists as a root,
// so a climb ends below it. The view points into the table and must not outlive it.
std::string_view ParentImage(const ProcessTable& table, uint32_t parent) {
    const auto it = table.image.find(parent);
    return it == table.image.end() ? std::string_view() : std::string_view(it->second);
}

bool ParentOf(const ProcessTable& table, uint32_t pid, uint32_t& parent) {
    const auto it = table.parent.find(pid);
    // Parent 0 and a process that is its own parent both count as having no parent.
    if (it == table.parent.end() || it->second == 0 || it->second == pid) return false;
    parent = it->second;
    return true;
}

}  // namespace

bool AudioSessionEnum::IsShellOrSystemRoot(const std::string& image) {
    static constexpr std::array<std::string_view, 33> kRoots = {
        "",
        "systemd",
        "init",
        "kthreadd",
        "dbus-daemon",
        "dbus-broker",
        "gnome-shell",
        "gnome-session-binary",
        "gnome-terminal-server",
        "plasmashell",
        "kwin_x11",
        "kwin_wayland",
        "ksmserver",
        "konsole",
        "xfce4-session",
        "xfce4-panel",
        "xfce4-terminal",
        "lxsession",
        "openbox",
        "i3",
        "sway",
        "xinit",
        "lightdm",
        "gdm-x-session",
        "sddm",
        "login",
        "sshd",
        "bash",
        "sh",
        "dash",
        "zsh",
        "fish",
        "xterm",
    };
    return std::find(kRoots.begin(), kRoots.end(), std::string_view(image)) != kRoots.end();
}

// Climbs until the next parent is unknown or a root. With bash (10), app (20) and helper (30) in
// one line of descent, starting at 30 moves to 20, sees bash above it and returns 20.
uint32_t AudioSessionEnum::TopAncestor(const ProcessTable& table, uint32_t pid) {
    std::unordered_set<uint32_t> visited;
    uint32_t current = pid;
    for (int climbs = 0;;) {
        // A repeated pid means that the parent links form a loop, which would otherwise be
        // followed up to the climb limit.
        if (!visited.insert(current).second) return current;
        uint32_t parent = 0;
        if (!ParentOf(table, current, parent)) return current;
        if (IsShellOrSystemRoot(std::string(ParentImage(table, parent)))) return current;
        current = parent;
        if (++climbs >= 12) return current;
    }
}

bool AudioSessionEnum::IsDescendant(const ProcessTable& table, uint32_t pid, uint32_t ancestor) {
    std::unordered_set<uint32_t> visited;
    uint32_t current = pid;
    for (int climbs = 0;;) {
        // Tested before the parent checks, so a process counts as its own descendant. An ancestor
        // with a root image matches only this way, because the climb never steps onto a root.
        if (current == ancestor) return true;
        if (!visited.insert(current).second) return false;
        uint32_t parent = 0;
        if (!ParentOf(table, current, parent)) return false;
        if (IsShellOrSystemRoot(std::string(ParentImage(table, parent)))) return false;
        current = parent;
        // The pid reached by the 24th climb is not compared any more, so an ancestor is found at
        // most 23 levels up.
        if (++climbs >= 24) return false;
    }
}

std::vector<uint32_t> AudioSessionEnum::FindAudioPids(uint32_t windowPid) {
    std::vector<uint32_t> result;
    if (windowPid == 0) return result;
    const std::vector<RenderSession> sessions = ListRenderSessions();
    const ProcessTable table = SnapshotProcesses();
    const std::string image = ImageName(windowPid);
    const uint32_t top = TopAncestor(table, windowPid);
    Log(kCapture, "AudioSessionEnum: window pid %u image='%s' topAncestor %u, %zu render session(s)",
        windowPid, image.c_str(), top, sessions.size());
    std::unordered_set<uint32_t> seen;
    for (const RenderSession& session : sessions) {
        const char* reason = nullptr;
        // The first rule that fits gives the logged reason. Empty image names never match each
        // other, or sessions of unknown processes would be tied to a window whose program is
        // unknown.
        if (session.pid == windowPid) {
            reason = "self";
        } else if (!image.empty() && session.image == image) {
            reason = "image";
        } else if (IsDescendant(table, session.pid, windowPid)) {
            reason = "descendant-of-window";
        } else if (top != windowPid && IsDescendant(table, session.pid, top)) {
            // Reaches relatives outside the window's own subtree, such as a sibling that plays the
            // sound.
            reason = "descendant-of-root";
        }
        if (reason == nullptr) continue;
        Log(kCapture, "AudioSessionEnum:   INCLUDE pid %u image='%s' active=%d (%s)", session.pid,
            session.image.c_str(), session.active ? 1 : 0, reason);
        // One process can own several streams; each is logged, but the pid is returned once.
        if (seen.insert(session.pid).second) result.push_back(session.pid);
    }
    if (result.empty()) {
        Log(kCapture,
            "AudioSessionEnum: no audio sessions match window pid %u -> capturing silence (app "
            "renders no "
            "audio)",
            windowPid);
    }
    return result;
}

}  // namespace audio_sidecar
