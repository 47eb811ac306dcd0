// Every reader of what peers send: one running core (its own data folder, its node on loopback
// with nobody to reach, a server of its own) takes each input as a payload that arrived from a
// verified sender, through the same router the node hands payloads to.
//
// An input is a sender byte (0: a stranger, 1: a device of the own identity, 2: the own identity's
// first installation), the payload kind, a zero byte and the body. In the body "@S" stands for the
// server's id, "@C" for its first channel's and "@P" for the own identity's peer id, so seeds can
// reach past the first lookup. The corpus holds at least one seed of every kind the router knows.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "dispatcher.h"
#include "free_udp_port.h"
#include "fuzz_keys.h"
#include "services/services.h"
#include "tarvex/wire/operations.h"
#include "transport/peer_transport.h"

namespace {

using namespace tarvex;
using namespace tarvex::corelib;
namespace ops = wire::ops;

struct Core {
    std::unique_ptr<Dispatcher> dispatcher;
    std::string self, serverId, channelId;

    template <wire::Operation Op>
    typename Op::Result call(const typename Op::Args& args = {}) {
        const auto bytes = wire::toBytes(args);
        const Frame reply = dispatcher->call(Op::kNumber, bytes.data(), bytes.size());
        wire::Reader r(reply.data(), reply.size());
        if (r.get<std::uint8_t>() != wire::abi::kSuccess) {
            const auto text = r.remaining() ? wire::decode<std::string>(r) : std::string();
            std::fprintf(stderr, "setting up the core failed at %s: %s\n", Op::kName.data(), text.c_str());
            std::abort();
        }
        return wire::decode<typename Op::Result>(r);
    }
};

Core& core() {
    static Core c = [] {
        char folder[] = "/tmp/tarvex-fuzz-XXXXXX";
        if (!mkdtemp(folder)) std::abort();
        setenv("TARVEX_DATA_DIR", folder, 1);
        Core made;
        made.dispatcher = std::make_unique<Dispatcher>([](std::int64_t, const Frame&) { return true; });
        registerServices(*made.dispatcher);
        made.call<ops::LoadOrCreateIdentity>();
        made.call<ops::OpenMessageStore>();
        made.call<ops::SaveSetting>({"node_port", std::to_string(testing::freeUdpPort())});
        made.call<ops::SaveSetting>({"node_bind_address", "127.0.0.1"});
        made.call<ops::SaveSetting>({"node_lan_discovery", "false"});
        made.call<ops::SaveSetting>({"node_bootstrap", ""});
        made.self = made.call<ops::StartNode>();
        // It serves as the infrastructure forwarder, so its room's notices and registrations are read.
        made.call<ops::SaveSetting>({"node_media_forwarder", made.self});
        made.serverId = made.call<ops::CreateServer>({"Fuzzed"});
        made.channelId = made.call<ops::CreateChannel>({made.serverId, "general", std::nullopt, "text"});
        return made;
    }();
    return c;
}

void replaceAll(std::string& text, const std::string& token, const std::string& value) {
    for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
        text.replace(at, token.size(), value);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    core();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& c = core();
    if (size < 2) return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto zero = input.find('\0');
    if (zero == std::string::npos) return 0;
    std::string body = input.substr(zero + 1);
    replaceAll(body, "@S", c.serverId);
    replaceAll(body, "@C", c.channelId);
    replaceAll(body, "@P", c.self);
    PeerPayload payload;
    payload.kind = input.substr(0, zero);
    payload.body.assign(body.begin(), body.end());
    switch (data[0] % 3) {
        case 0:
            payload.peerId = fuzzing::senderKeys().peerId();
            break;
        case 1:
            payload.peerId = c.self;
            payload.device = fuzzing::deviceKeys().peerId();
            break;
        default:
            payload.peerId = c.self;
            break;
    }
    PeerRouter::instance().deliverInbound(payload);
    return 0;
}

bool tarvexFuzzCorpusComplete(const std::vector<std::vector<std::uint8_t>>& inputs) {
    std::set<std::string> seeded;
    for (const auto& input : inputs) {
        if (input.size() < 2) continue;
        const std::string text(input.begin() + 1, input.end());
        seeded.insert(text.substr(0, text.find('\0')));
    }
    bool complete = true;
    for (const auto& kind : PeerRouter::instance().kinds())
        if (!seeded.contains(kind)) {
            std::printf("no seed of the payload kind \"%s\"\n", kind.c_str());
            complete = false;
        }
    return complete;
}
