#include "turn_server.h"

#include <algorithm>
#include <cctype>

#include "core_failure.h"
#include "debug_log.h"
#include "dispatcher.h"
#include "events/event_hub.h"
#include "node/peer_node.h"
#include "services/services.h"
#include "store/store_registry.h"

namespace tarvex::corelib {

namespace ops = wire::ops;

namespace {

std::string turnTrimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

bool turnPrintable(std::string_view text) {
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

std::vector<std::string> storedTurnUris() {
    std::vector<std::string> uris;
    const std::string stored = StoreRegistry::instance().settings()->load(kTurnUrisSetting).value_or("");
    std::size_t start = 0;
    while (start < stored.size()) {
        const auto end = std::min(stored.find('\n', start), stored.size());
        if (end > start) uris.push_back(stored.substr(start, end - start));
        start = end + 1;
    }
    return uris;
}

void checkTurnCredential(const std::string& text, const char* what) {
    if (text.empty() || text.size() > TurnServerLimits::kMaxCredentialBytes || !turnPrintable(text))
        throw CoreFailure(std::string("the TURN ") + what + " must be 1 to " +
                          std::to_string(TurnServerLimits::kMaxCredentialBytes) + " printable bytes");
}

}  // namespace

std::optional<std::string> checkedTurnUri(std::string_view text) {
    std::string t = turnTrimmed(text);
    if (t.empty() || t.size() > TurnServerLimits::kMaxUriBytes || !turnPrintable(t)) return std::nullopt;
    std::string scheme = "turn";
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
        if (query != "transport=udp" && query != "transport=tcp") return std::nullopt;
    }
    if (t.empty() || t.find('@') != std::string::npos || t.find('/') != std::string::npos)
        return std::nullopt;
    const auto address = node::parseHostPort(t, TurnServerLimits::kDefaultPort);
    if (!address) return std::nullopt;
    const bool v6 = address->host.find(':') != std::string::npos;
    std::string uri =
        scheme + ":" + (v6 ? "[" + address->host + "]" : address->host) + ":" + std::to_string(address->port);
    if (!query.empty()) uri += "?" + query;
    return uri;
}

bool settingReadable(std::string_view key) {
    return key != kTurnPasswordSetting;
}

bool settingWritable(std::string_view key) {
    return key != kTurnUrisSetting && key != kTurnUsernameSetting && key != kTurnPasswordSetting;
}

void publishTurnServer() {
    auto settings = StoreRegistry::instance().settings();
    std::vector<std::string> uris = storedTurnUris();
    const auto password = settings->load(kTurnPasswordSetting);
    if (uris.empty() || !password || password->empty()) return;
    // Long-term credentials do not run out; the application does not read the lifetime.
    publishEvent(wire::network_event::turnCredentials(
        wire::event_fields::TurnCredentials{.username = settings->load(kTurnUsernameSetting).value_or(""),
                                            .password = *password,
                                            .ttl = 0,
                                            .uris = std::move(uris)}));
}

void registerTurnServerOperations(Dispatcher& dispatcher) {
    dispatcher.serve<ops::WebrtcSetTurnServer>([](const ops::WebrtcSetTurnServer::Args& a) {
        auto settings = StoreRegistry::instance().settings();
        if (a.uris.empty()) {
            for (const auto key : {kTurnUrisSetting, kTurnUsernameSetting, kTurnPasswordSetting})
                settings->save(key, "");
            logs::media.write("TURN server forgotten");
            return wire::Unit{};
        }
        if (a.uris.size() > TurnServerLimits::kMaxUris)
            throw CoreFailure("at most " + std::to_string(TurnServerLimits::kMaxUris) + " TURN URIs");
        std::string joined;
        for (const auto& text : a.uris) {
            const auto uri = checkedTurnUri(text);
            if (!uri) throw CoreFailure("not a TURN server address: " + turnTrimmed(text).substr(0, 64));
            if (!joined.empty()) joined += '\n';
            joined += *uri;
        }
        const std::string username = turnTrimmed(a.username);
        checkTurnCredential(username, "username");
        std::optional<std::string> password = a.password;
        if (!password) {
            password = settings->load(kTurnPasswordSetting);
            if (!password || password->empty()) throw CoreFailure("the TURN server needs a password");
        }
        checkTurnCredential(*password, "password");
        settings->save(kTurnUrisSetting, joined);
        settings->save(kTurnUsernameSetting, username);
        settings->save(kTurnPasswordSetting, *password);
        logs::media.write("TURN server named: " + std::to_string(a.uris.size()) + " URIs");
        publishTurnServer();
        return wire::Unit{};
    });
}

}  // namespace tarvex::corelib
