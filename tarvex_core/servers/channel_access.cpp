/*
 * Decides who may read a channel and why a post to it is refused, from a server state the caller
 * passes in. The only state kept here is the arrival time of each member's last post per channel,
 * in memory behind a mutex. A refusal check only reads that time; the caller records an accepted
 * post with a separate call, and without it slow mode would measure the next post from an older
 * one.
 */
#include "servers/channel_access.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <mutex>
#include <tuple>

#include "tarvex/slow_mode.h"

namespace tarvex::corelib::channel_access {

namespace {

constexpr std::array kMediaExtensions{"png", "jpg",  "jpeg", "gif", "webp", "bmp",
                                      "mp4", "webm", "mov",  "mkv", "avi",  "m4v"};

using PostKey = std::tuple<std::string, std::string, std::string>;  // server, channel, member

std::mutex gChannelAccessMutex;
std::map<PostKey, std::int64_t> gLastPost;  // when each member's last post arrived

std::string lowerExtension(const std::string& name) {
    // Only the part after the last dot counts: "clip.old.MP4" gives "mp4". A name without a dot,
    // or ending in one, gives an empty text, which matches no media extension.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    std::string ext = name.substr(dot + 1);
    // Taken as unsigned char because tolower is undefined for the negative values a plain char can
    // hold for non-ASCII bytes.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

}  // namespace

bool isMediaFile(const std::string& fileName, bool hasVideoReference, bool isVoice) {
    // Tested first, so a voice message is never media, even with a video reference or a name
    // ending in "mp4".
    if (isVoice) return false;
    if (hasVideoReference) return true;
    const auto ext = lowerExtension(fileName);
    return std::any_of(kMediaExtensions.begin(), kMediaExtensions.end(),
                       [&](const char* e) { return ext == e; });
}

std::vector<std::string> readers(const ServerState& state, const std::string& channelId,
                                 const std::string& self, std::int64_t nowMs) {
    std::vector<std::string> out;
    const auto channel = state.channels.find(channelId);
    if (channel == state.channels.end()) return out;
    for (const auto& [peerId, member] : state.members)
        if (peerId != self && state.canView(peerId, channel->second, nowMs)) out.push_back(peerId);
    return out;
}

// The checks run from the channel's existence to slow mode and the first that fails gives the
// text; an empty result means the post is allowed.
std::optional<std::string> postRefusal(const ServerState& state, const std::string& channelId,
                                       const std::string& peerId, Post post, std::int64_t atMs,
                                       std::int64_t nowMs) {
    const auto it = state.channels.find(channelId);
    if (it == state.channels.end()) return "unknown channel: " + channelId;
    const auto& channel = it->second;
    if (!state.isMember(peerId)) return std::string("not a member of this server");
    if (!state.canPost(peerId, channel, nowMs)) return std::string("you may not post in this channel");
    if (channel.mediaOnly && post != Post::media)
        return std::string("This is a media-only channel. Only images, GIFs, and videos can be posted");
    const auto role = state.roleOf(peerId);
    // Exempt roles and channels without slow mode leave here, so the limit on the post's date does
    // not apply to them.
    if (channel.slowModeSecs == 0 || slow_mode::exempt(std::string_view(role))) return std::nullopt;
    if (!slow_mode::dateFits(atMs, nowMs)) return std::string("the post's date is too far from now");
    std::optional<std::int64_t> lastPost;
    {
        // The time is copied out so that the wait is worked out without holding the lock.
        std::lock_guard lock(gChannelAccessMutex);
        const auto last = gLastPost.find({state.serverId, channelId, peerId});
        if (last != gLastPost.end()) lastPost = last->second;
    }
    // Measured at the moment the post arrives, whatever date it carries.
    if (const auto ready =
            slow_mode::readyAt(std::string_view(role), channel.slowModeSecs, lastPost, nowMs)) {
        return slow_mode::waitText(slow_mode::waitSeconds(*ready, nowMs));
    }
    return std::nullopt;
}

void notePost(const std::string& serverId, const std::string& channelId, const std::string& peerId,
              std::int64_t arrivalMs) {
    std::lock_guard lock(gChannelAccessMutex);
    auto& last = gLastPost[{serverId, channelId, peerId}];
    // Keeps the later time when arrivals are noted out of order: 5000 followed by 3000 stays 5000,
    // so the wait never gets shorter. A new entry starts at zero.
    last = std::max(last, arrivalMs);
}

void forgetPosts() {
    std::lock_guard lock(gChannelAccessMutex);
    gLastPost.clear();
}

}  // namespace tarvex::corelib::channel_access
