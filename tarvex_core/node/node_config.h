#pragma once
// The node's constants and the settings it reads. Ports, bootstrap addresses and the relay come
// from the settings store or from `setRelayUrl`; nothing here names an outside host.

#include <cstdint>
#include <string_view>

#include "tarvex/deployment.h"

namespace tarvex::corelib::node {

// The relay domain offered when the user picked none, shared with the application; the node
// itself runs without a relay until `setRelayUrl` names one.
inline constexpr std::string_view kDefaultRelayDomain = deployment::kDefaultRelayDomain;
// The UDP port a relay listens on when its address names none (`dhtnode`'s own default).
inline constexpr std::uint16_t kDefaultRelayPort = 4222;

// Settings keys.
inline constexpr std::string_view kPortSetting = "node_port";                    // UDP port, 0 = any
inline constexpr std::string_view kBootstrapSetting = "node_bootstrap";          // "host:port,host:port"
inline constexpr std::string_view kPeerDiscoverySetting = "node_lan_discovery";  // "false" turns it off
inline constexpr std::string_view kRelaySetting = "node_relay_url";

// A payload larger than this does not fit one DHT value once sealed.
inline constexpr std::size_t kMaxPayloadBytes = 48 * 1024;
// No sealed envelope is larger (a payload, its header and an attached device list fit in one DHT
// value); anything larger is dropped unread, wherever it arrives from.
inline constexpr std::size_t kMaxEnvelopeBytes = 64 * 1024;

}  // namespace tarvex::corelib::node
