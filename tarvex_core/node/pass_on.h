#pragma once
// The payloads by which members pass a channel message on (peer_node_relay.cpp): an item its author
// signs once per group, a head's order to keep it for the group, and a head's refusal. Typed records read
// with the strict reader, as every node payload is.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "envelope.h"
#include "tarvex/wire/wire_codec.h"

namespace tarvex::corelib::node::pass_on {

inline constexpr const char* kOrderKind = "node.pass-on";            // to a head: pass the item on
inline constexpr const char* kItemKind = "node.pass-on-item";        // to a member of its group: the item
inline constexpr const char* kRefusedKind = "node.pass-on-refused";  // to the author: not passed on
// What an order or item held ahead of a gap becomes once taken there (never sent).
inline constexpr const char* kTakenKind = "node.pass-on-taken";
inline constexpr const char* kItemContext = "tarvex-pass-on-1";  // signed before the item's bytes

// Where the author placed the item in its series towards one device of the group: the counter it
// kept the same payload under for that device, so the device delivers it in the author's order.
struct PassOnPlace {
    std::string device;
    std::uint64_t counter = 0;
};

constexpr auto fieldsOf(PassOnPlace*) {
    using S = PassOnPlace;
    return std::tuple{wire::Field<S, std::string>{"device", &S::device},
                      wire::Field<S, std::uint64_t>{"counter", &S::counter}};
}

struct PassOnItem {
    std::string author;  // the device that signed it
    std::string kind;
    wire::Bytes body;
    wire::Bytes id;
    std::int64_t atMs = 0;
    std::uint64_t epoch = 0;  // the author's series the places count in
    wire::List<PassOnPlace> places;
};

constexpr auto fieldsOf(PassOnItem*) {
    using I = PassOnItem;
    return std::tuple{wire::Field<I, std::string>{"author", &I::author},
                      wire::Field<I, std::string>{"kind", &I::kind},
                      wire::Field<I, wire::Bytes>{"body", &I::body},
                      wire::Field<I, wire::Bytes>{"id", &I::id},
                      wire::Field<I, std::int64_t>{"atMs", &I::atMs},
                      wire::Field<I, std::uint64_t>{"epoch", &I::epoch},
                      wire::Field<I, wire::List<PassOnPlace>>{"places", &I::places}};
}

struct SignedPassOnItem {
    wire::Bytes item;
    wire::Bytes signature;
};

constexpr auto fieldsOf(SignedPassOnItem*) {
    using S = SignedPassOnItem;
    return std::tuple{wire::Field<S, wire::Bytes>{"item", &S::item},
                      wire::Field<S, wire::Bytes>{"signature", &S::signature}};
}

// A head's word that it did not pass an item on; the author then sends to the group itself.
struct PassOnRefused {
    wire::Bytes id;
};

constexpr auto fieldsOf(PassOnRefused*) {
    return std::tuple{wire::Field<PassOnRefused, wire::Bytes>{"id", &PassOnRefused::id}};
}

struct PassOnOrderBody {
    wire::Bytes item;  // a SignedPassOnItem
    wire::List<std::string> to;
};

constexpr auto fieldsOf(PassOnOrderBody*) {
    using O = PassOnOrderBody;
    return std::tuple{wire::Field<O, wire::Bytes>{"item", &O::item},
                      wire::Field<O, wire::List<std::string>>{"to", &O::to}};
}

inline Bytes signedContext(const Bytes& item) {
    const std::string_view context(kItemContext);
    Bytes out(context.size() + item.size());
    std::memcpy(out.data(), context.data(), context.size());
    if (!item.empty()) std::memcpy(out.data() + context.size(), item.data(), item.size());
    return out;
}

}  // namespace tarvex::corelib::node::pass_on
