// One installation of the core in a process of its own, driven over stdin and stdout, so a test
// can run several cores side by side although the core keeps process-wide singletons.
//
// In (one command a line, hex-encoded bytes):
//   C <seq> <function> <args>        run an operation; answered "R <seq> <reply frame>"
//   H <kind>                         report payloads of that kind: "I <peer> <kind> <body>"
//   S <peer> <kind> <body>           hand a payload to the router, as a service would
//   X <sealed>                       hand raw bytes to the running node as if they had arrived
//   F <record>                       store a file record (StoredFileInfo), as the file transfers would
//   M <0|1>                          close the message store (as a wipe does) or open it again
//   D                                the DHT requests sent since the last D, by kind: answered
//                                    "R D <ping> <find> <get> <listen> <put>" (zeros with no node)
//   W                                open the event stream (at start unless run with --events-later,
//                                    as the application opens it only after starting the node)
// Out: "R ..." replies, "E <event frame>" for every network event, "I ..." payloads, "READY".
// TARVEX_TEST_VOICE_MESH_LIMIT in the environment lowers the voice channels' mesh limit, so a few
// installations run a channel in gossip.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include "dispatcher.h"
#include "messaging/messaging_service.h"
#include "node/node_service.h"
#include "node/peer_node.h"
#include "node/voice_topology.h"
#include "services/services.h"
#include "store/store_registry.h"
#include "transport/peer_transport.h"

using namespace tarvex;
using namespace tarvex::corelib;

namespace {

std::mutex gOut;

std::string hex(const std::uint8_t* data, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s(n * 2, '0');
    for (std::size_t i = 0; i < n; ++i) {
        s[2 * i] = digits[data[i] >> 4];
        s[2 * i + 1] = digits[data[i] & 15];
    }
    return s;
}

std::vector<std::uint8_t> unhex(const std::string& s) {
    std::vector<std::uint8_t> out(s.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(std::stoi(s.substr(2 * i, 2), nullptr, 16));
    return out;
}

void emit(const std::string& line) {
    std::lock_guard lock(gOut);
    std::cout << line << '\n' << std::flush;
}

constexpr std::int64_t kEventPort = 1;

}  // namespace

int main(int argc, char** argv) {
    Dispatcher dispatcher([](std::int64_t port, const Frame& frame) {
        if (port == kEventPort) emit("E " + hex(frame.data(), frame.size()));
        return true;
    });
    registerServices(dispatcher);
    if (const char* limit = std::getenv("TARVEX_TEST_VOICE_MESH_LIMIT"))
        setVoiceMeshLimitForTesting(std::strtoul(limit, nullptr, 10));
    const auto watch = [&dispatcher] {
        const auto sink = wire::toBytes(std::to_string(kEventPort));
        dispatcher.call(wire::ops::WatchNetworkEvents::kNumber, sink.data(), sink.size());
    };
    if (!(argc > 1 && std::string(argv[1]) == "--events-later")) watch();
    emit("READY");

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "C") {
            std::string seq, args;
            std::int32_t function = 0;
            in >> seq >> function >> args;
            const auto bytes = unhex(args);
            const Frame reply = dispatcher.call(function, bytes.data(), bytes.size());
            emit("R " + seq + " " + hex(reply.data(), reply.size()));
        } else if (command == "H") {
            std::string kind;
            in >> kind;
            // Reported as the application hears of a payload: after the reports of those before it.
            PeerRouter::instance().onInbound(kind, [](const PeerPayload& p) {
                const auto line = "I " + p.peerId + " " + p.kind + " " + hex(p.body.data(), p.body.size());
                tarvex::corelib::messaging::reportAfterWaiting([line] { emit(line); });
            });
            emit("R H ");
        } else if (command == "S") {
            std::string peer, kind, body;
            in >> peer >> kind >> body;
            PeerRouter::instance().sendToPeer(peer, kind, unhex(body));
            emit("R S ");
        } else if (command == "X") {
            std::string sealed;
            in >> sealed;
            if (auto node = runningPeerNode()) node->receive(unhex(sealed));
            emit("R X ");
        } else if (command == "F") {
            std::string record;
            in >> record;
            StoreRegistry::instance().messages()->saveFile(
                wire::fromBytes<wire::StoredFileInfo>(unhex(record)));
            emit("R F ");
        } else if (command == "M") {
            int open = 0;
            in >> open;
            if (open)
                StoreRegistry::instance().openMessages();
            else
                StoreRegistry::instance().closeAll();
            emit("R M ");
        } else if (command == "D") {
            node::PeerNode::DhtRequests sent;
            if (auto node = runningPeerNode()) sent = node->takeDhtRequests();
            emit("R D " + std::to_string(sent.ping) + " " + std::to_string(sent.find) + " " +
                 std::to_string(sent.get) + " " + std::to_string(sent.listen) + " " +
                 std::to_string(sent.put));
        } else if (command == "W") {
            watch();
            emit("R W ");
        }
    }
    stopPeerNode();
    return 0;
}
