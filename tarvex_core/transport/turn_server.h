#pragma once
// The TURN server the user names (coturn beside the relay, for one): the core keeps its URIs,
// username and password in the settings store and hands them to the application as the TURN
// credentials event, which the application gives every peer connection as its relay. The
// password is never logged and never read back: `loadSetting` answers its key as absent, and
// none of the three keys is written but through `webrtcSetTurnServer`.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex::corelib {

inline constexpr std::string_view kTurnUrisSetting = "turn_server_uris";  // one URI a line
inline constexpr std::string_view kTurnUsernameSetting = "turn_server_username";
inline constexpr std::string_view kTurnPasswordSetting = "turn_server_password";

struct TurnServerLimits {
    static constexpr std::size_t kMaxUris = 4;
    static constexpr std::size_t kMaxUriBytes = 256;
    static constexpr std::size_t kMaxCredentialBytes = 256;
    static constexpr std::uint16_t kDefaultPort = 3478;
};

// "turn:host", "turn:host:port", "turns:[v6]:port?transport=tcp" (a bare "host:port" is taken as
// "turn:"): the URI with its port written out; absent for anything else.
std::optional<std::string> checkedTurnUri(std::string_view text);

// Whether the application may read (`loadSetting`) or write (`saveSetting`) the key.
bool settingReadable(std::string_view key);
bool settingWritable(std::string_view key);

// Raises the TURN credentials event with the stored server; nothing when none is named.
void publishTurnServer();

}  // namespace tarvex::corelib
