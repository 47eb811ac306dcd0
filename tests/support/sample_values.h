/*
 * Picks a rule for each type at compile time: sampleValue hands over to SampleOf, whose primary
 * template covers scalars, text and records, while its specializations wrap optionals, lists and
 * pairs. A record calls back into sampleValue for each field, so nested types unfold until only
 * scalars and text remain. The seed alone decides the result, which lets a test build the same
 * value twice and compare.
 */
#pragma once
// Builds a distinct, fully populated value of any wire type from a seed: every optional present,
// every list with two items, every record field filled. Used to round-trip every record and event.

#include <string>
#include <type_traits>

#include "tarvex/wire/network_event.h"

namespace tarvex::testing {

// Declared ahead of SampleOf because the specializations call it before its definition below.
template <typename T>
T sampleValue(int seed);

template <typename T>
struct SampleOf {
    static T make(int seed) {
        if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, wire::SharedText>) {
            // The two last characters take two bytes each in UTF-8, so a mix-up of byte and
            // character counts shows.
            return T("s" + std::to_string(seed) + "·é");
        } else if constexpr (std::is_same_v<T, bool>) {
            return seed % 2 == 1;
        } else if constexpr (std::is_integral_v<T>) {
            // Seed 2 gives 79; a narrow type keeps only the low bits.
            return static_cast<T>(seed * 37 + 5);
        } else if constexpr (std::is_floating_point_v<T>) {
            // A half is exact in binary, so equality survives a round trip.
            return static_cast<T>(seed) + 0.5f;
        } else if constexpr (std::is_same_v<T, wire::Unit>) {
            return {};
        } else {
            static_assert(wire::Record<T>, "no sample for this type");
            T value{};
            int n = seed;
            // The comma fold runs left to right: with seed 1 the first field gets seed 2, the next
            // 3.
            std::apply(
                [&](const auto&... f) {
                    ((value.*(f.member) = sampleValue<std::remove_cvref_t<decltype(value.*(f.member))>>(++n)),
                     ...);
                },
                fieldsOf(static_cast<T*>(nullptr)));
            return value;
        }
    }
};

template <typename T>
struct SampleOf<std::optional<T>> {
    static std::optional<T> make(int seed) { return sampleValue<T>(seed); }
};

template <typename T>
struct SampleOf<wire::BoxedOptional<T>> {
    static wire::BoxedOptional<T> make(int seed) { return sampleValue<T>(seed); }
};

template <typename T>
struct SampleOf<wire::List<T>> {
    static wire::List<T> make(int seed) {
        return wire::List<T>({sampleValue<T>(seed), sampleValue<T>(seed + 100)});
    }
};

template <typename A, typename B>
struct SampleOf<std::pair<A, B>> {
    static std::pair<A, B> make(int seed) { return {sampleValue<A>(seed), sampleValue<B>(seed + 1)}; }
};

template <typename T>
T sampleValue(int seed) {
    return SampleOf<T>::make(seed);
}

}  // namespace tarvex::testing
