#pragma once
// The TURN server the user names (coturn beside the relay, for one): the core keeps its URIs and
// username in the settings store and hands them, with the password, to the application as the
// TURN credentials event, which the application gives every peer connection as its relay.
//
// The password is stored only sealed, under a key derived from the identity ("tvxturnp"). The
// welcome dialog may name the server before an identity exists: the password is then held in
// memory, for the data folder it was named in, until an identity unlocks there, and sealed then
// (a process that ends before that forgets it). It is never logged and never read back:
// `loadSetting` answers its keys as absent, and no TURN key is written but through
// `webrtcSetTurnServer`.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex::corelib {

inline constexpr std::string_view kTurnUrisSetting = "turn_server_uris";  // one URI a line
inline constexpr std::string_view kTurnUsernameSetting = "turn_server_username";
inline constexpr std::string_view kTurnSealedPasswordSetting = "turn_server_password_sealed";  // Base64
// Where earlier builds kept the password in the clear: sealed and emptied at the next unlock.
inline constexpr std::string_view kTurnPasswordSetting = "turn_server_password";
inline constexpr char kTurnPasswordKeyContext[9] = "tvxturnp";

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

// Raises the TURN credentials event with the stored server; nothing when none is named or its
// password cannot be read (no identity unlocked, or sealed by another one).
void publishTurnServer();

// Seals a password held in memory (or left in the clear) once the identity has unlocked; called
// after every unlock. Never throws: a failure is logged and the password stays where it was.
void sealPendingTurnPassword();

}  // namespace tarvex::corelib
