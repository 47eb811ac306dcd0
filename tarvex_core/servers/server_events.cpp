/*
 * Compares a server's state before and after one change and turns the difference into events for
 * one user. eventsForChange first settles the cases that a single event covers: entering,
 * creating, deletion and leaving. Only a user who was a member before and still is gets the
 * detailed comparison, where channelEvents and then memberEvents append to one list. Nothing is
 * kept between calls, so the events follow from the change and the peer id alone.
 */
#include "servers/server_events.h"

#include <algorithm>

namespace tarvex::corelib {

namespace ev = wire::network_event;

namespace {

void channelEvents(const ServerState& before, const ServerState& after,
                   std::vector<wire::NetworkEventRef>& out) {
    const auto& id = after.serverId;
    for (const auto& [channelId, channel] : after.orderedChannels()) {
        const auto old = before.channels.find(channelId);
        if (old == before.channels.end()) {
            // A new channel is told by this event alone; the skip leaves pins it already carries
            // unreported.
            out.push_back(ev::channelAdded(id, channelId, channel->name, channel->type));
            continue;
        }
        if (old->second.name != channel->name)
            out.push_back(ev::channelRenamed(id, channelId, channel->name));
        // Pins are compared as sets in both directions: before {a, b} and after {b, c} gives
        // pinned c, then unpinned a.
        for (const auto& pin : channel->pins) {
            if (std::find(old->second.pins.begin(), old->second.pins.end(), pin) == old->second.pins.end())
                out.push_back(ev::messagePinned(id, channelId, pin));
        }
        for (const auto& pin : old->second.pins) {
            if (std::find(channel->pins.begin(), channel->pins.end(), pin) == channel->pins.end())
                out.push_back(ev::messageUnpinned(id, channelId, pin));
        }
    }
    for (const auto& [channelId, channel] : before.orderedChannels()) {
        if (!after.channels.contains(channelId)) out.push_back(ev::channelRemoved(id, channelId));
    }
}

void memberEvents(const ServerState& before, const ServerState& after,
                  std::vector<wire::NetworkEventRef>& out) {
    const auto& id = after.serverId;
    for (const auto& [peerId, member] : after.members) {
        const auto old = before.members.find(peerId);
        if (old == before.members.end()) {
            out.push_back(ev::memberJoined(id, peerId));
        } else if (old->second.role != member.role) {
            out.push_back(ev::roleChanged(id, peerId, member.role));
        }
    }
    for (const auto& [peerId, member] : before.members) {
        if (!after.members.contains(peerId)) out.push_back(ev::memberLeft(id, peerId));
    }
}

}  // namespace

std::vector<wire::NetworkEventRef> eventsForChange(const ServerChange& change, const std::string& ownPeerId) {
    const auto& after = change.after;
    const auto& id = change.serverId;
    const bool wasMember = change.before && change.before->isMember(ownPeerId) && !change.before->deleted;
    const bool isMember = after.exists() && after.isMember(ownPeerId);
    if (!change.before || !wasMember) {
        if (!isMember || after.deleted) return {};
        // Creation needs a sole owner and no earlier state; an owner who comes back to a server
        // known before gets a join instead.
        if (after.owner == ownPeerId && after.members.size() == 1 && !change.before)
            return {ev::serverCreated(id, after.name)};
        return {ev::serverJoined(id, after.name)};
    }
    const auto& before = *change.before;
    // Deletion is tested before membership, so a change that does both reports only the deletion.
    if (after.deleted) return {ev::serverDeleted(id)};
    if (!isMember) return {ev::memberLeft(id, ownPeerId)};
    if (before == after) return {};

    std::vector<wire::NetworkEventRef> out;
    channelEvents(before, after, out);
    memberEvents(before, after, out);
    // A change the specific events do not name (name, settings, images, labels, access, mutes),
    // or several changes folded at once, tell the holders to re-read the whole server.
    if (out.empty() || change.opsApplied > 1) out.push_back(ev::serverUpdated(id));
    return out;
}

}  // namespace tarvex::corelib
