/*
 * Keeps the TURN server the application names in the settings and publishes it as a credentials
 * event. The password is sealed under a key derived from the unlocked identity; until there is
 * one, it is held in memory together with its data folder. Naming a server checks every value
 * before the first save, then stores and publishes. The held password and its settings are guarded
 * by one mutex, which publishTurnServer takes itself, so its caller must not hold it.
 */
#include "turn_server.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>

#include "base64.h"
#include "core_failure.h"
#include "core_paths.h"
#include "debug_log.h"
#include "dispatcher.h"
#include "events/event_hub.h"
#include "identity/identity_service.h"
#include "node/peer_node.h"
#include "services/services.h"
#include "store/store_registry.h"

namespace tarvex::corelib {

namespace ops = wire::ops;

namespace {

// Only the ends are trimmed: for " ab\n" first is 1 and the last kept index 2, which gives two
// characters. Text of nothing but whitespace becomes empty.
std::string turnTrimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

// The cast matters where char is signed: bytes from 0x80 up would turn negative and count as
// control characters, refusing UTF-8 text. Empty text passes, so callers test for that themselves.
bool turnPrintable(std::string_view text) {
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

std::vector<std::string> storedTurnUris() {
    std::vector<std::string> uris;
    const std::string stored = StoreRegistry::instance().settings()->load(kTurnUrisSetting).value_or("");
    std::size_t start = 0;
    while (start < stored.size()) {
        // Without the min, a last line with no newline would give npos, and npos + 1 wraps to 0
        // and restarts the loop for ever. For "a\n\nb" the pieces are "a", an empty one that is
        // skipped, and "b", where end becomes 4.
        const auto end = std::min(stored.find('\n', start), stored.size());
        if (end > start) uris.push_back(stored.substr(start, end - start));
        start = end + 1;
    }
    return uris;
}

// The limit counts bytes, not characters. The message names the field but leaves out the value, so
// a password does not end up in an error text.
void checkTurnCredential(const std::string& text, const char* what) {
    if (text.empty() || text.size() > TurnServerLimits::kMaxCredentialBytes || !turnPrintable(text))
        throw CoreFailure(std::string("the TURN ") + what + " must be 1 to " +
                          std::to_string(TurnServerLimits::kMaxCredentialBytes) + " printable bytes");
}

// A password named before any identity unlocked in its data folder, held here until one does.
struct PendingTurnPassword {
    // Ties the password to the folder it was named for; it is dropped rather than sealed into
    // another folder's settings.
    std::filesystem::path folder;
    SecretBytes password;
};

std::mutex gTurnPasswordMutex;  // the pending password and the password keys of the settings
std::optional<PendingTurnPassword> gPendingTurnPassword;

std::string turnTextOf(const SecretBytes& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The key the password is sealed under; absent while no identity is unlocked.
std::optional<SecretBytes> turnPasswordKey() {
    try {
        return IdentityService::instance().derivedKey(kTurnPasswordKeyContext);
    } catch (const CoreFailure&) {
        // Only a CoreFailure is read as having no key; other exceptions pass through to the
        // caller.
        return std::nullopt;
    }
}

void storeSealedTurnPassword(std::string_view password, const SecretBytes& key) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(password.data());
    auto settings = StoreRegistry::instance().settings();
    // The sealed form is saved before the clear one is blanked, so a failure between the two saves
    // leaves the password readable and not lost.
    settings->save(kTurnSealedPasswordSetting, base64Of(sealedUnder({bytes, password.size()}, key)));
    settings->save(kTurnPasswordSetting, "");
}

// With an identity unlocked, seals what waits: a password held in memory for this data folder,
// or one an earlier build left in the clear. Under gTurnPasswordMutex.
void sealOutstandingTurnPassword() {
    const auto folder = CorePaths::instance().dataDir();
    if (gPendingTurnPassword && gPendingTurnPassword->folder != folder) gPendingTurnPassword.reset();
    auto settings = StoreRegistry::instance().settings();
    const std::string clear = settings->load(kTurnPasswordSetting).value_or("");
    // Leaves before deriving a key when nothing waits, since each password lookup comes through
    // here.
    if (!gPendingTurnPassword && clear.empty()) return;
    const auto key = turnPasswordKey();
    if (!key) return;
    // A held password wins over one in the clear, and storing it blanks the clear setting too.
    storeSealedTurnPassword(gPendingTurnPassword ? turnTextOf(gPendingTurnPassword->password) : clear, *key);
    // Reset only after the save, so if saving throws the password is still held for another try.
    gPendingTurnPassword.reset();
    logs::media.write("TURN password sealed");
}

// The password of the named server, for the current data folder. Under gTurnPasswordMutex.
std::optional<std::string> currentTurnPassword() {
    sealOutstandingTurnPassword();
    // Still held after the sealing attempt means there is no key yet; the password can be used
    // from memory all the same.
    if (gPendingTurnPassword) return turnTextOf(gPendingTurnPassword->password);
    const std::string sealed =
        StoreRegistry::instance().settings()->load(kTurnSealedPasswordSetting).value_or("");
    if (sealed.empty()) return std::nullopt;
    const auto key = turnPasswordKey();
    if (!key) return std::nullopt;
    const auto bytes = fromBase64(sealed, 4096);
    // Text that does not decode and bytes that do not open under this key end alike: logged, and
    // treated as no password.
    const auto plain = bytes ? openedUnder(*bytes, *key) : std::nullopt;
    if (!plain) {
        logs::media.write("the stored TURN password does not open with this identity");
        return std::nullopt;
    }
    return std::string(plain->begin(), plain->end());
}

// Whether a password is kept (held or sealed), without opening it.
bool turnPasswordKept() {
    // A sealed password counts even while no identity is unlocked, so the URIs or username can be
    // changed without giving it again.
    return (gPendingTurnPassword && gPendingTurnPassword->folder == CorePaths::instance().dataDir()) ||
           !StoreRegistry::instance().settings()->load(kTurnSealedPasswordSetting).value_or("").empty() ||
           !StoreRegistry::instance().settings()->load(kTurnPasswordSetting).value_or("").empty();
}

// Seals the password now with an identity unlocked, or holds it until one is.
void keepTurnPassword(const std::string& password) {
    // Must go first: an older held password left here would later be sealed over the new one.
    gPendingTurnPassword.reset();
    if (const auto key = turnPasswordKey()) {
        storeSealedTurnPassword(password, *key);
        return;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(password.data());
    gPendingTurnPassword =
        PendingTurnPassword{CorePaths::instance().dataDir(), SecretBytes({bytes, password.size()})};
    auto settings = StoreRegistry::instance().settings();
    // The held password is lost when the process ends. Blanking the former sealed one keeps it
    // from then being paired with the new server.
    settings->save(kTurnSealedPasswordSetting, "");
    settings->save(kTurnPasswordSetting, "");
}

}  // namespace

std::optional<std::string> checkedTurnUri(std::string_view text) {
    std::string t = turnTrimmed(text);
    if (t.empty() || t.size() > TurnServerLimits::kMaxUriBytes || !turnPrintable(t)) return std::nullopt;
    std::string scheme = "turn";
    // The first colon may belong to a port instead of a scheme. In "example.org:3478" the head is
    // "example.org", so the text stays whole and the scheme stays "turn".
    if (const auto colon = t.find(':'); colon != std::string::npos) {
        std::string head = t.substr(0, colon);
        std::transform(head.begin(), head.end(), head.begin(), [](char c) { return char(std::tolower(c)); });
        if (head == "turn" || head == "turns") {
            scheme = head;
            t = t.substr(colon + 1);
            if (t.starts_with("//")) t = t.substr(2);
        } else if (head == "stun" || head == "stuns" || t.find("://") != std::string::npos) {
            return std::nullopt;
        }
    }
    std::string query;
    if (const auto mark = t.find('?'); mark != std::string::npos) {
        query = t.substr(mark + 1);
        t = t.substr(0, mark);
        // The comparison is exact, so a bare "?" with nothing after it is refused as well.
        if (query != "transport=udp" && query != "transport=tcp") return std::nullopt;
    }
    if (t.empty() || t.find('@') != std::string::npos || t.find('/') != std::string::npos)
        return std::nullopt;
    const auto address = node::parseHostPort(t, TurnServerLimits::kDefaultPort);
    if (!address) return std::nullopt;
    // A colon inside the parsed host means IPv6, which needs its brackets back to keep the port
    // apart: host "::1" with port 3478 becomes "turn:[::1]:3478".
    const bool v6 = address->host.find(':') != std::string::npos;
    std::string uri =
        scheme + ":" + (v6 ? "[" + address->host + "]" : address->host) + ":" + std::to_string(address->port);
    if (!query.empty()) uri += "?" + query;
    return uri;
}

bool settingReadable(std::string_view key) {
    return key != kTurnPasswordSetting && key != kTurnSealedPasswordSetting;
}

// URIs and username may be read but not written here, because a direct write would skip the checks
// made when a server is named.
bool settingWritable(std::string_view key) {
    return settingReadable(key) && key != kTurnUrisSetting && key != kTurnUsernameSetting;
}

void publishTurnServer() {
    auto settings = StoreRegistry::instance().settings();
    std::vector<std::string> uris = storedTurnUris();
    if (uris.empty()) return;
    std::optional<std::string> password;
    {
        std::lock_guard lock(gTurnPasswordMutex);
        password = currentTurnPassword();
    }
    // Nothing is published while the password is unavailable, for example sealed with no identity
    // unlocked.
    if (!password || password->empty()) return;
    // Long-term credentials do not run out; the application does not read the lifetime.
    publishEvent(wire::network_event::turnCredentials(
        wire::event_fields::TurnCredentials{.username = settings->load(kTurnUsernameSetting).value_or(""),
                                            .password = *password,
                                            .ttl = 0,
                                            .uris = std::move(uris)}));
}

// Can be called repeatedly: with nothing waiting it changes nothing, and a failure is logged
// instead of thrown.
void sealPendingTurnPassword() {
    try {
        std::lock_guard lock(gTurnPasswordMutex);
        sealOutstandingTurnPassword();
    } catch (const std::exception& e) {
        logs::media.write(std::string("the TURN password is not sealed yet: ") + e.what());
    }
}

void registerTurnServerOperations(Dispatcher& dispatcher) {
    dispatcher.serve<ops::WebrtcSetTurnServer>([](const ops::WebrtcSetTurnServer::Args& a) {
        auto settings = StoreRegistry::instance().settings();
        std::unique_lock lock(gTurnPasswordMutex);
        if (a.uris.empty()) {
            // The held password has to go too, or the next sealing would write it back into the
            // settings.
            gPendingTurnPassword.reset();
            for (const auto key :
                 {kTurnUrisSetting, kTurnUsernameSetting, kTurnPasswordSetting, kTurnSealedPasswordSetting})
                settings->save(key, "");
            logs::media.write("TURN server forgotten");
            return wire::Unit{};
        }
        if (a.uris.size() > TurnServerLimits::kMaxUris)
            throw CoreFailure("at most " + std::to_string(TurnServerLimits::kMaxUris) + " TURN URIs");
        std::string joined;
        for (const auto& text : a.uris) {
            const auto uri = checkedTurnUri(text);
            // Thrown before any save, so one bad address leaves the former server in place. The
            // text quoted is cut to 64 bytes.
            if (!uri) throw CoreFailure("not a TURN server address: " + turnTrimmed(text).substr(0, 64));
            if (!joined.empty()) joined += '\n';
            // A newline can separate the entries because checkedTurnUri refuses control characters
            // inside one.
            joined += *uri;
        }
        const std::string username = turnTrimmed(a.username);
        checkTurnCredential(username, "username");
        // Without a new password the kept one stays, held or sealed as it is.
        if (a.password)
            checkTurnCredential(*a.password, "password");
        else if (!turnPasswordKept())
            throw CoreFailure("the TURN server needs a password");
        settings->save(kTurnUrisSetting, joined);
        settings->save(kTurnUsernameSetting, username);
        if (a.password) keepTurnPassword(*a.password);
        // publishTurnServer locks this same mutex, which is not recursive, so keeping it here
        // would deadlock.
        lock.unlock();
        logs::media.write("TURN server named: " + std::to_string(a.uris.size()) + " URIs");
        publishTurnServer();
        return wire::Unit{};
    });
}

}  // namespace tarvex::corelib
