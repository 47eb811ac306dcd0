#pragma once
// The records mirrored between the application and the core, expanded from records.def.
//
// Each record's field table is a function template (its only parameter defaulted to the record),
// so that a translation unit instantiates the tables of the records it encodes or decodes and no
// others: an inline function's body is compiled in every unit that includes the header, a
// template's only where it is used.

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
    template <typename Self = Name>                       \
    constexpr auto fieldsOf(Name*) {                      \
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
