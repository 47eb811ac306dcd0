/*
 * Builds one ShellViewState from literals, with no provider or node behind it. Its parts agree
 * only because they repeat the same ids by hand: server s1, channels c1 to c3 and v1, and peer
 * 12D3KooWself, so an id changed in one part must change in the others.
 */
#pragma once
// A filled shell state for the widget tests and the screenshots.

#include "shell/tarvex_shell.h"
#include "theme/tarvex_theme.h"

namespace tarvex::testing {

// `mode` sets only layoutMode; the rest of the sample is the same for every mode.
inline ShellViewState sampleShellState(LayoutMode mode) {
    ShellViewState s;
    s.layoutMode = mode;
    s.strip.items = {ServerStripItem{"s1"}, ServerStripItem{"s2"},
                     FolderStripItem{"f1", "Games", {"s3", "s4"}}, ServerStripItem{"s5"}};
    for (const auto& [id, name] : std::initializer_list<std::pair<QString, QString>>{{"s1", "Night Owls"},
                                                                                     {"s2", "lobby"},
                                                                                     {"s3", "Chess Club"},
                                                                                     {"s4", "Speedrun"},
                                                                                     {"s5", "Design Crew"}}) {
        s.strip.servers.insert(id, ServerInfo{id, name, 12, 4});
    }
    // s3 sits inside folder f1, so its count has no strip item of its own; s1 and s4 get no entry.
    s.strip.counts["s2"] = {120, 0, false};
    s.strip.counts["s3"] = {3, 0, false};
    s.strip.counts["s5"] = {3, 2, false};
    s.strip.selectedServerId = "s1";
    s.strip.dmUnread = 4;
    // Must follow the loop: before it, operator[] would insert a blank entry for s1 and hand that
    // over.
    s.sidebar.server = s.strip.servers["s1"];
    ChannelInfo general{"c1", "general"};
    ChannelInfo random{"c2", "random"};
    random.isPublic = true;
    ChannelInfo clips{"c3", "clips"};
    ChannelInfo lounge{"v1", "Lounge"};
    lounge.type = ChannelType::voice;
    // The list takes copies, so random's flag and lounge's type have to be set above.
    s.sidebar.channels = {general, random, clips, lounge};
    s.sidebar.layoutJson =
        R"([{"type":"category","name":"Talk"},{"type":"channel","channel_id":"c1"},)"
        R"({"type":"channel","channel_id":"c2"},{"type":"separator"},{"type":"channel","channel_id":"c3"},)"
        R"({"type":"category","name":"Voice"},{"type":"channel","channel_id":"v1"}])";
    s.sidebar.selectedChannelId = "c1";
    s.sidebar.counts["c2"] = {5, 0, false};
    s.sidebar.counts["c3"] = {12, 3, false};
    s.sidebar.joinedVoiceChannelId = "v1";
    s.sidebar.participants["v1"] = {
        VoiceParticipant{"12D3KooWself", "you", true, true, false, false, false, false, false},
        VoiceParticipant{"12D3KooWmira", "Mira", false, false, true, false, true, false, true},
    };
    s.mainPane.navigation.selectedServerId = "s1";
    s.mainPane.navigation.selectedServerKnown = true;
    s.mainPane.navigation.selectedChannelId = "c1";
    // Derived from the sidebar's list, so it holds all four channels, the voice one included.
    for (const ChannelInfo& c : s.sidebar.channels) s.mainPane.visibleChannels.insert(c.channelId, c);
    s.userBar.peerId = "12D3KooWself";
    s.userBar.displayName = "Ada";
    s.userBar.status = {"Online", TarvexTheme::dark().success, true};
    s.userBar.hasRecoveryPhrase = true;
    // One below the limit: nearly used up, not exhausted.
    s.userBar.budgetUsed = 9;
    s.userBar.budgetLimit = 10;
    s.voicePanel = {QString("Lounge"), false, false, false, true};
    s.identity = {QString("12D3KooWself"), "Ada", "Online", true};
    return s;
}

}  // namespace tarvex::testing
