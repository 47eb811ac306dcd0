#pragma once
// The records mirrored between the application and the core, expanded from records.def.

#include "tarvex/wire/wire_codec.h"

namespace tarvex::wire {

#define TARVEX_RECORD(Name) struct Name {
#define TARVEX_FIELD(name, ...) __VA_ARGS__ name{};
#define TARVEX_END_RECORD \
    }                     \
    ;
#include "tarvex/wire/definition_macros.h"
#include "records.def"
#include "tarvex/wire/definition_macros_end.h"

#define TARVEX_RECORD(Name)                               \
    inline constexpr std::string_view recordName(Name*) { \
        return #Name;                                     \
    }                                                     \
    inline constexpr auto fieldsOf(Name*) {               \
        using Self [[maybe_unused]] = Name;               \
        return std::tuple {
#define TARVEX_FIELD(name, ...) Field<Self, __VA_ARGS__>{#name, &Self::name},
#define TARVEX_END_RECORD \
    }                     \
    ;                     \
    }
#include "tarvex/wire/definition_macros.h"
#include "records.def"
#include "tarvex/wire/definition_macros_end.h"

// Records are equal when every field is; list and byte fields compare by identity.
template <Record R>
bool operator==(const R& a, const R& b) {
    return recordEquals(a, b);
}

}  // namespace tarvex::wire

template <tarvex::wire::Record R>
struct std::hash<R> {
    std::size_t operator()(const R& value) const { return tarvex::wire::recordHash(value); }
};
