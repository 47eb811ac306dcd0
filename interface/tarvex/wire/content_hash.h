#pragma once
// The content hash identifies the interface definition both sides were built from. It is computed
// here at compile time from the definition's own text (every record, operation, argument and
// type as written), so any change to the definition changes it on both sides at once.

#include <cstdint>
#include <string_view>

#ifndef TARVEX_CONTENT_HASH_SALT
#define TARVEX_CONTENT_HASH_SALT 0
#endif

namespace tarvex::wire {

constexpr std::uint32_t fnv1a(std::uint32_t hash, std::string_view text) {
    for (char c : text) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 16777619u;
    }
    return hash ^ 0x1fu;  // separates consecutive items
}

constexpr std::int32_t computeContentHash() {
    std::uint32_t h = 2166136261u;
#define TARVEX_RECORD(Name) h = fnv1a(h, "record " #Name);
#define TARVEX_FIELD(name, ...) h = fnv1a(h, #name " " #__VA_ARGS__);
#define TARVEX_END_RECORD h = fnv1a(h, "end");
#define TARVEX_EVENT(tag, Name, factory) h = fnv1a(h, "event " #tag " " #Name " " #factory);
#define TARVEX_SECRET_FIELD(name, ...) h = fnv1a(h, "secret " #name " " #__VA_ARGS__);
#define TARVEX_END_EVENT h = fnv1a(h, "end");
#define TARVEX_OPERATION(number, family, Family, name, Name, kind, Error, ...) \
    h = fnv1a(h, #number " " #family " " #name " " #kind " " #Error " " #__VA_ARGS__);
#define TARVEX_ARG(name, ...) h = fnv1a(h, "arg " #name " " #__VA_ARGS__);
#define TARVEX_NAMED_ARG(name, ...) h = fnv1a(h, "named " #name " " #__VA_ARGS__);
#define TARVEX_END_OPERATION h = fnv1a(h, "end");
#include "tarvex/wire/definition_macros.h"
#include "records.def"
#include "events.def"
#include "operations.def"
#include "tarvex/wire/definition_macros_end.h"
    return static_cast<std::int32_t>(h ^ static_cast<std::uint32_t>(TARVEX_CONTENT_HASH_SALT));
}

inline constexpr std::int32_t kContentHash = computeContentHash();

}  // namespace tarvex::wire
