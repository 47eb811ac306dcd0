#pragma once
// One item of the core's event stream: a closed set of variants, each a final class
// `NetworkEvent_<Name>` with its fields in wire order, built by `network_event::<factory>(...)`.
// (The factories stand apart from the class: a field may share a factory's name, as `error` does.)
// Events are immutable and handed around as `NetworkEventRef`. Unlike records, events compare
// list fields element by element, so equal events always hash alike.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tarvex/wire/network_event_fwd.h"
#include "tarvex/wire/records.h"
#include "tarvex/wire/value_text.h"

namespace tarvex::wire {

inline constexpr std::int32_t kHighestEventTag = 141;
inline constexpr std::int32_t kReservedEventTag = 132;

// The fields of each variant as a plain aggregate, so they get the generic codec.
namespace event_fields {

#define TARVEX_EVENT(tag, Name, factory) struct Name {
#define TARVEX_FIELD(name, ...) __VA_ARGS__ name{};
#define TARVEX_END_EVENT \
    }                    \
    ;
#include "tarvex/wire/definition_macros.h"
#include "events.def"
#include "tarvex/wire/definition_macros_end.h"

#define TARVEX_EVENT(tag, Name, factory) \
    template <typename Self = Name>      \
    constexpr auto fieldsOf(Name*) {     \
        return std::tuple {
#define TARVEX_FIELD(name, ...) Field<Self, __VA_ARGS__>{#name, &Self::name},
#define TARVEX_SECRET_FIELD(name, ...) Field<Self, __VA_ARGS__>{#name, &Self::name, true},
#define TARVEX_END_EVENT \
    }                    \
    ;                    \
    }
#include "tarvex/wire/definition_macros.h"
#include "events.def"
#include "tarvex/wire/definition_macros_end.h"

}  // namespace event_fields

#define TARVEX_EVENT(tag, Name, factory) class NetworkEvent_##Name;
#include "tarvex/wire/definition_macros.h"
#include "events.def"
#include "tarvex/wire/definition_macros_end.h"

class NetworkEvent {
  public:
    virtual ~NetworkEvent() = default;

    virtual std::int32_t tag() const = 0;
    virtual std::string_view factoryName() const = 0;
    // "NetworkEvent.<factory>(field: value, ...)"
    virtual std::string toString() const = 0;
    virtual std::size_t hash() const = 0;
    // Writes the tag, then the fields.
    virtual void encode(Writer& w) const = 0;

    bool operator==(const NetworkEvent& other) const { return this == &other || equals(other); }

    // The variant, or null when this event is another one.
    template <typename Variant>
    const Variant* as() const {
        return tag() == Variant::kTag ? static_cast<const Variant*>(this) : nullptr;
    }

  protected:
    virtual bool equals(const NetworkEvent& other) const = 0;
};

// Decodes one event (tag, then fields). An unknown tag is an error: the bytes after it cannot be
// read without knowing the variant.
NetworkEventRef decodeNetworkEvent(Reader& r);

template <>
struct Wire<NetworkEventRef> {
    static void encode(Writer& w, const NetworkEventRef& event) { event->encode(w); }
    static NetworkEventRef decode(Reader& r) { return decodeNetworkEvent(r); }
};

// Field comparison and hashing for events: lists by their elements.
template <typename T>
bool eventValueEquals(const T& a, const T& b) {
    if constexpr (requires { a.items(); }) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!eventValueEquals(a[i], b[i])) return false;
        }
        return true;
    } else if constexpr (requires {
                             a.has_value();
                             *a;
                         }) {
        if (a.has_value() != b.has_value()) return false;
        return !a || eventValueEquals(*a, *b);
    } else {
        return a == b;
    }
}

template <typename T>
std::size_t eventValueHash(const T& value) {
    if constexpr (requires { value.items(); }) {
        std::size_t h = 0x51ed27u;
        for (const auto& item : value) h = h * 1000003u ^ eventValueHash(item);
        return h;
    } else if constexpr (requires {
                             value.has_value();
                             *value;
                         }) {
        return value ? eventValueHash(*value) : 0x9e3779b9u;
    } else {
        return hashOf(value);
    }
}

// The behaviour every variant shares, written once over the variant's field table.
template <typename Derived, typename Fields>
class EventOf : public NetworkEvent, public Fields {
  public:
    explicit EventOf(Fields fields) : Fields(std::move(fields)) {}

    std::int32_t tag() const override { return Derived::kTag; }
    std::string_view factoryName() const override { return Derived::kFactory; }

    std::string toString() const override {
        std::string out = "NetworkEvent.";
        out += Derived::kFactory;
        out += "(";
        appendRecordFields(out, static_cast<const Fields&>(*this));
        out += ")";
        return out;
    }

    std::size_t hash() const override {
        std::size_t h = std::hash<std::int32_t>{}(Derived::kTag);
        std::apply([&](const auto&... f) { ((h = h * 31 + eventValueHash(this->*(f.member))), ...); },
                   fieldsOf(static_cast<Fields*>(nullptr)));
        return h;
    }

    void encode(Writer& w) const override {
        w.put<std::int32_t>(Derived::kTag);
        Wire<Fields>::encode(w, *this);
    }

  protected:
    bool equals(const NetworkEvent& other) const override {
        const auto* that = other.as<Derived>();
        if (!that) return false;
        return std::apply(
            [&](const auto&... f) { return (eventValueEquals(this->*(f.member), that->*(f.member)) && ...); },
            fieldsOf(static_cast<Fields*>(nullptr)));
    }
};

#define TARVEX_EVENT(tag, Name, factory)                                                        \
    class NetworkEvent_##Name final : public EventOf<NetworkEvent_##Name, event_fields::Name> { \
      public:                                                                                   \
        static constexpr std::int32_t kTag = tag;                                               \
        static constexpr std::string_view kFactory = #factory;                                  \
        using EventOf::EventOf;                                                                 \
    };                                                                                          \
    extern template class EventOf<NetworkEvent_##Name, event_fields::Name>;
#include "tarvex/wire/definition_macros.h"
#include "events.def"
#include "tarvex/wire/definition_macros_end.h"

// One factory per variant, named as the variant's text form names it.
namespace network_event {
#define TARVEX_EVENT(tag, Name, factory)                                                                    \
    template <typename... A>                                                                                \
    NetworkEventRef factory(A&&... fields) {                                                                \
        return std::make_shared<const NetworkEvent_##Name>(event_fields::Name{std::forward<A>(fields)...}); \
    }
#include "tarvex/wire/definition_macros.h"
#include "events.def"
#include "tarvex/wire/definition_macros_end.h"
}  // namespace network_event

}  // namespace tarvex::wire
