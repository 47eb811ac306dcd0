// The Twitch account link. Signing in needs a Twitch application's client id, which is the
// deployment's to give (setting "twitch_client_id"); none is built in. No account is ever linked
// by this core, so the status queries answer so and everything that needs a token fails saying
// that none is linked.

#include "../core_failure.h"
#include "../dispatcher.h"
#include "../store/settings_store.h"
#include "../store/store_registry.h"
#include "services.h"

namespace tarvex::corelib {

namespace ops = wire::ops;

namespace {

constexpr const char* kClientIdSetting = "twitch_client_id";

[[noreturn]] void notLinked() {
    throw CoreFailure("no Twitch account is linked");
}

bool clientIdConfigured() {
    try {
        const auto id = StoreRegistry::instance().settings()->load(kClientIdSetting);
        return id && id->find_first_not_of(" \t") != std::string::npos;
    } catch (const CoreFailure&) {
        return false;
    }
}

}  // namespace

void registerTwitchOperations(Dispatcher& dispatcher) {
    dispatcher.serve<ops::TwitchIsConnected>([](const ops::TwitchIsConnected::Args&) { return false; });
    dispatcher.serve<ops::TwitchGetUserId>(
        [](const ops::TwitchGetUserId::Args&) { return std::optional<std::string>{}; });
    dispatcher.serve<ops::TwitchGetUsername>(
        [](const ops::TwitchGetUsername::Args&) { return std::optional<std::string>{}; });
    // Nothing is linked, so there is nothing to unlink: the account is unlinked either way.
    dispatcher.serve<ops::TwitchDisconnect>([](const ops::TwitchDisconnect::Args&) { return wire::Unit{}; });
    dispatcher.serve<ops::TwitchEnsureToken>(
        [](const ops::TwitchEnsureToken::Args&) -> bool { notLinked(); });
    dispatcher.serve<ops::TwitchGenerateProof>(
        [](const ops::TwitchGenerateProof::Args&) -> std::string { notLinked(); });
    dispatcher.serve<ops::TwitchStartDeviceFlow>(
        [](const ops::TwitchStartDeviceFlow::Args&) -> wire::TwitchDeviceFlowResult {
            if (!clientIdConfigured())
                throw CoreFailure(
                    "Twitch sign-in is not set up: no Twitch client id is configured (setting "
                    "\"twitch_client_id\")");
            throw CoreFailure("Twitch sign-in cannot be completed by this version of the core");
        });
    dispatcher.serve<ops::TwitchPollForToken>([](const ops::TwitchPollForToken::Args&) -> std::string {
        throw CoreFailure("no Twitch sign-in was started");
    });
}

}  // namespace tarvex::corelib
