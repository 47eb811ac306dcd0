/*
 * Everything is appended to one string that the caller owns: `textOf` starts an empty one, and
 * `appendText` picks its branch from the type at compile time and calls itself for nested values.
 * Records go through `appendRecordFields`, which calls back into `appendText` for their fields, so
 * secret fields are masked at any depth.
 */
#pragma once
// The text form of wire values, as events and records print them: texts unchanged, integers in
// decimal, bools as true or false, an absent value as null, lists in brackets, records as
// "Name(field: value, ...)".

#include <cstdio>
#include <string>
#include <type_traits>

#include "tarvex/wire/wire_codec.h"

namespace tarvex::wire {

// Shown in place of a secret field's value.
inline constexpr const char* kSecretMask = "********";

// Declared ahead for `appendRecordFields`: for a field such as an integer, argument-dependent
// lookup would not find a template defined later.
template <typename T>
void appendText(std::string& out, const T& value);

template <Record R>
void appendRecordFields(std::string& out, const R& value) {
    bool first = true;
    // The comma fold keeps the table's order. A secret field's value is not read, so even an empty
    // or absent one shows the mask: "id: 7, key: ********".
    std::apply(
        [&](const auto&... f) {
            ((out += (first ? "" : ", "), first = false, out += f.name, out += ": ",
              f.secret ? void(out += kSecretMask) : appendText(out, value.*(f.member))),
             ...);
        },
        fieldsOf(static_cast<R*>(nullptr)));
}

template <typename T>
void appendText(std::string& out, const T& value) {
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, SharedText>) {
        out += std::string_view(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_integral_v<T>) {
        out += std::to_string(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        char buffer[32];
        // `%g` keeps six significant digits, so 1234567.0 prints as 1.23457e+06; the longest
        // result fits the buffer.
        std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
        out += buffer;
    } else if constexpr (std::is_same_v<T, Unit>) {
        out += "()";
    } else if constexpr (requires {
                             value.has_value();
                             *value;
                         }) {
        if (value) {
            appendText(out, *value);
        } else {
            out += "null";
        }
    } else if constexpr (requires { value.items(); }) {
        out += "[";
        bool first = true;
        for (const auto& item : value) {
            if (!first) out += ", ";
            first = false;
            appendText(out, item);
        }
        out += "]";
    } else if constexpr (requires {
                             value.first;
                             value.second;
                         }) {
        out += "(";
        appendText(out, value.first);
        out += ", ";
        appendText(out, value.second);
        out += ")";
    } else {
        // Depends on T, so it fires only for a type that no branch above took and that has no
        // field table.
        static_assert(Record<T>, "no text form for this type");
        out += recordName(static_cast<T*>(nullptr));
        out += "(";
        appendRecordFields(out, value);
        out += ")";
    }
}

template <typename T>
std::string textOf(const T& value) {
    std::string out;
    appendText(out, value);
    return out;
}

}  // namespace tarvex::wire
