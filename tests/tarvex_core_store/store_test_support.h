/*
 * Builds wire records from a few arguments and fills the rest with fixed or default values, so a
 * test can store them and compare the texts it gets back through textsOf.
 */
#pragma once
// Small builders for the store tests: messages with only the fields a test cares about.

#include <optional>
#include <string>
#include <vector>

#include "tarvex/wire/records.h"

namespace tarvex::corelib::testing {

// The id comes before isOwn, so an own message without an id needs an explicit std::nullopt:
// dm("p", "hi", 5, std::nullopt, true).
inline wire::StoredMessage dm(std::string peer, std::string text, std::int64_t timestamp,
                              std::optional<std::string> messageId = std::nullopt, bool isOwn = false) {
    // The braces value-initialise the record, so plain fields not assigned below do not hold
    // indeterminate values.
    wire::StoredMessage m{};
    m.peerId = std::move(peer);
    m.text = std::move(text);
    m.isOwn = isOwn;
    m.timestamp = timestamp;
    m.messageId = std::move(messageId);
    return m;
}

inline wire::StoredChannelMessage channelMessage(std::string server, std::string channel, std::string text,
                                                 std::int64_t timestamp,
                                                 std::optional<std::string> messageId = std::nullopt,
                                                 bool isOwn = false) {
    wire::StoredChannelMessage m{};
    m.serverId = std::move(server);
    m.channelId = std::move(channel);
    // The sender follows isOwn, which keeps the two fields consistent.
    m.senderId = isOwn ? "me" : "peer-b";
    m.text = std::move(text);
    m.isOwn = isOwn;
    m.timestamp = timestamp;
    m.messageId = std::move(messageId);
    return m;
}

// A complete file record of a direct conversation with "peer", its bytes at `diskPath`.
inline wire::StoredFileInfo completeFile(std::string fileId, std::optional<std::string> diskPath) {
    wire::StoredFileInfo f{};
    f.fileId = std::move(fileId);
    f.fileName = "big.bin";
    f.extension = "bin";
    f.contextType = "dm";
    f.contextId = "peer";
    f.senderId = "peer";
    f.createdAt = 1;
    f.completedAt = 2;
    // std::nullopt gives a record that has a completion time but no path.
    f.diskPath = std::move(diskPath);
    return f;
}

// Works for both message types, since it needs only a text member; order and duplicates are kept.
template <typename Message>
std::vector<std::string> textsOf(const std::vector<Message>& messages) {
    std::vector<std::string> texts;
    for (const auto& m : messages) texts.push_back(m.text);
    return texts;
}

}  // namespace tarvex::corelib::testing
