#pragma once
// Who may read and who may post in a server's channel, as both sides of a post check it: the
// sender's core refuses a post its own copy of the server does not allow, and every receiver
// drops what its copy does not allow the sender. Reading follows `ServerState::canView`; posting
// adds to `ServerState::canPost` (tier, labels, grants, mutes) the channel's modes: media-only
// takes only images, GIFs and videos, and slow mode keeps each member's posts in one channel at
// least its interval apart as they arrive here (their own dates may lie at most a few minutes
// from that), except the owner's, admins' and moderators' (the rule is `tarvex/slow_mode.h`).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "servers/server_state.h"

namespace tarvex::corelib::channel_access {

enum class Post {
    text,   // a message with words
    media,  // an image, GIF or video
    file,   // any other file, a voice message included
};

// Whether a file name (or its video reference) makes it media.
bool isMediaFile(const std::string& fileName, bool hasVideoReference, bool isVoice);

// The members other than `self` who may read the channel now (none for an unknown channel).
std::vector<std::string> readers(const ServerState& state, const std::string& channelId,
                                 const std::string& self, std::int64_t nowMs);

// Why `peerId` may not make this post dated `atMs` that arrives at `nowMs`, when it may not.
std::optional<std::string> postRefusal(const ServerState& state, const std::string& channelId,
                                       const std::string& peerId, Post post, std::int64_t atMs,
                                       std::int64_t nowMs);

// Records when an accepted post arrived (was made, for the own), which slow mode measures the next
// one from.
void notePost(const std::string& serverId, const std::string& channelId, const std::string& peerId,
              std::int64_t arrivalMs);

// Forgets every recorded post (a new data folder, tests).
void forgetPosts();

}  // namespace tarvex::corelib::channel_access
