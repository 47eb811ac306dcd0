#pragma once
// The local side of direct and channel conversations: the user's own sends, edits, deletions,
// reactions and typing signals are stored, announced on the event stream and handed to the peers
// through the PeerRouter; what peers send under the same kinds is checked, stored and announced.
// Payload formats: docs/core_messaging.md.

#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "tarvex/wire/network_event_fwd.h"
#include "tarvex/wire/records.h"

namespace tarvex::corelib {

class Dispatcher;
struct PeerPayload;

namespace messaging {

// Payload kinds on the PeerRouter.
inline constexpr const char* kDm = "dm";
inline constexpr const char* kDmEdit = "dm-edit";
inline constexpr const char* kDmDelete = "dm-delete";
inline constexpr const char* kDmReaction = "dm-reaction";
inline constexpr const char* kChannelMessage = "channel-message";
inline constexpr const char* kChannelEdit = "channel-edit";
inline constexpr const char* kChannelDelete = "channel-delete";
inline constexpr const char* kChannelReaction = "channel-reaction";
inline constexpr const char* kDmPreview = "dm-preview";
inline constexpr const char* kChannelPreview = "channel-preview";
inline constexpr const char* kTyping = "typing";
// An own change made on another device of the user, wrapped as `{"kind","peer"?,"body"}`.
inline constexpr const char* kMirror = "device.mirror";

// The people online as the node sees them; nothing while no node runs.
using OnlinePeople = std::function<std::optional<std::set<std::string>>()>;
void setOnlinePeople(OnlinePeople online);
// Serves the channel history requests and answers those of other members.
void registerChannelSync(Dispatcher& dispatcher);
// Someone came online (a session with one of their devices came up): each channel's history sync
// that failed for want of a member online is tried again when they may read that channel.
void retryFailedChannelSyncs(const std::string& person);

// Answers the conversation history requests of the other party and of the user's own devices,
// and takes their pages.
void registerDmSync();
// Someone came online: the other party of a stored conversation is asked for its newest
// messages, and another device of the user for those of every conversation.
void syncConversationsWith(const std::string& person);
// A session with one of `person`'s devices came up: each conversation sync asked of them whose
// page has not come is asked again (the ask, or its answer, may have gone over a link that had
// already died, and neither is kept for a second try).
void retryPendingDmSyncs(const std::string& person);
// Stores direct messages that came from a peer (their own payloads, or a history page that brought
// them first) and tells the application of each that was not stored already: every message is
// announced exactly once, by whoever stored it. Every caller stores and announces under one lock,
// so a page and the payloads that arrive beside it are announced in the order they were stored.
// Returns how many were new. `deferred`: as the store's deferred sync.
std::size_t storeAndAnnounceDirectMessages(std::span<const wire::StoredMessage> messages, bool deferred);
// Reports a message a peer's payload brought that a synced write just stored (on the thread that
// delivers payloads), after the reports still waiting for the sync of what came before it: that
// write made those durable too. Reports of what peers' payloads change wait for their writes to be
// on the disk (durable_reports.h), so a crash never leaves a report of a write it lost.
void reportSynced(wire::NetworkEventRef event);
// Runs `report` in the place of a report, after those waiting now are published (at the next sync
// of what peers' payloads wrote): for what stands in for the application's own report of a payload
// (the test drivers'), so it comes after the reports of the payloads taken before it.
void reportAfterWaiting(std::function<void()> report);

// Serves the notification lookups, the channel subscription and user reports.
void registerPushLookups(Dispatcher& dispatcher);

// Registers the inbound handlers with PeerRouter::instance(); called once at start-up.
void registerInboundHandlers();

// Applies one payload from a peer (the sender in `payload.peerId` is verified by the node).
// Throws CoreFailure for a payload that is malformed or not the sender's to make.
void applyInbound(const PeerPayload& payload);

}  // namespace messaging
}  // namespace tarvex::corelib
