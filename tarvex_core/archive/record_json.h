/*
 * Converts wire records to JSON and back by walking the field table that fieldsOf gives for a
 * record type, so both directions share one list of names. Writing enters at toJson and reading at
 * fromJson; each picks a branch from the field's type at compile time and recurses through
 * recordToJson or recordFromJson for nested records. Reading carries a dotted path down the
 * recursion, which damaged puts in front of the error text.
 */
#pragma once
// JSON forms of the wire records, built from their field tables: an object with one member per
// field, named as the field. Absent optionals are left out; lists are arrays; nested records are
// objects. Reading is strict: a member of the wrong type, a number out of range or a missing
// member (other than an optional) throws CoreFailure naming the field, so damaged files are
// refused rather than half read.

#include <nlohmann/json.hpp>

#include <concepts>
#include <limits>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core_failure.h"
#include "tarvex/wire/records.h"

namespace tarvex::corelib::record_json {

// These traits decide which fields may be absent and which become arrays. An optional wrapper with
// no specialization here would be read as a plain value and stop at the static_assert in fromJson.
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsOptional<wire::BoxedOptional<T>> : std::true_type {};
template <typename T>
struct IsList : std::false_type {};
template <typename T>
struct IsList<wire::List<T>> : std::true_type {};

// Declared ahead because recordToJson calls it and it calls recordToJson. For a std::string or
// integer field, argument-dependent lookup would not search this namespace, so the name has to be
// visible already.
template <typename T>
nlohmann::json toJson(const T& value);

template <typename T>
T fromJson(const nlohmann::json& j, std::string_view where);

template <wire::Record R>
nlohmann::json recordToJson(const R& record) {
    // Starts as an object, not null, so a record whose optionals are all empty is written as {}
    // and passes the is_object check on reading.
    nlohmann::json out = nlohmann::json::object();
    std::apply(
        [&](const auto&... field) {
            (
                [&] {
                    const auto& member = record.*(field.member);
                    using M = std::remove_cvref_t<decltype(member)>;
                    if constexpr (IsOptional<M>::value) {
                        if (member) out[std::string(field.name)] = toJson(*member);
                    } else {
                        out[std::string(field.name)] = toJson(member);
                    }
                }(),
                ...);
        },
        fieldsOf(static_cast<R*>(nullptr)));
    return out;
}

template <typename T>
nlohmann::json toJson(const T& value) {
    if constexpr (wire::Record<T>) {
        return recordToJson(value);
    } else if constexpr (IsList<T>::value) {
        // An explicit array keeps an empty list as [] instead of null, which fromJson would
        // refuse.
        nlohmann::json out = nlohmann::json::array();
        for (const auto& item : value.items()) out.push_back(toJson(item));
        return out;
    } else if constexpr (std::is_same_v<T, wire::SharedText>) {
        return nlohmann::json(value.str());
    } else {
        return nlohmann::json(value);
    }
}

// Being noreturn, it lets fromJson end its last branch without a return value.
[[noreturn]] inline void damaged(std::string_view where, std::string_view what) {
    throw CoreFailure(std::string(where) + " " + std::string(what));
}

template <wire::Record R>
R recordFromJson(const nlohmann::json& j, std::string_view where) {
    if (!j.is_object()) damaged(where, "is not an object");
    // Value-initialized, so optionals the JSON lacks stay empty. The loop goes over the record's
    // fields, not the JSON's members, so members with unknown names are ignored.
    R record{};
    std::apply(
        [&](const auto&... field) {
            (
                [&] {
                    auto& member = record.*(field.member);
                    using M = std::remove_cvref_t<decltype(member)>;
                    const std::string name(field.name);
                    // With where "archive" and a field named "kind", errors speak of
                    // "archive.kind".
                    const std::string path = std::string(where) + "." + name;
                    const auto it = j.find(name);
                    if constexpr (IsOptional<M>::value) {
                        // An explicit null counts as absent here; for a field that is not optional
                        // it fails the type check instead.
                        if (it != j.end() && !it->is_null())
                            member = fromJson<typename M::value_type>(*it, path);
                    } else {
                        if (it == j.end()) damaged(path, "is missing");
                        member = fromJson<M>(*it, path);
                    }
                }(),
                ...);
        },
        fieldsOf(static_cast<R*>(nullptr)));
    return record;
}

template <typename T>
T fromJson(const nlohmann::json& j, std::string_view where) {
    if constexpr (wire::Record<T>) {
        return recordFromJson<T>(j, where);
    } else if constexpr (IsList<T>::value) {
        if (!j.is_array()) damaged(where, "is not a list");
        std::vector<typename T::value_type> items;
        items.reserve(j.size());
        // Items get the list's own path, so an error inside a list names the list but not the
        // position.
        for (const auto& item : j) items.push_back(fromJson<typename T::value_type>(item, where));
        return T(std::move(items));
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, wire::SharedText>) {
        if (!j.is_string()) damaged(where, "is not a text");
        return T(j.get<std::string>());
    } else if constexpr (std::is_same_v<T, bool>) {
        // Must come before the integer branch: bool also satisfies std::integral, and there 0 and
        // 1 would be accepted while true would be refused.
        if (!j.is_boolean()) damaged(where, "is not a flag");
        return j.get<bool>();
    } else {
        static_assert(std::integral<T>, "no JSON form for this field type");
        // The unsigned test comes first because is_number_integer is true for unsigned numbers
        // too, and reading one above the int64 maximum as signed would change its value. For a
        // uint8_t field, 255 passes and 256 is out of range.
        if (j.is_number_unsigned()) {
            const auto v = j.get<std::uint64_t>();
            if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                damaged(where, "is out of range");
            return static_cast<T>(v);
        }
        if (j.is_number_integer()) {
            const auto v = j.get<std::int64_t>();
            if constexpr (std::is_unsigned_v<T>) {
                // Checked before the cast below, which would turn -1 into a huge positive number
                // that says nothing of the sign.
                if (v < 0) damaged(where, "is out of range");
                if (static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max())
                    damaged(where, "is out of range");
            } else {
                if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
                    damaged(where, "is out of range");
            }
            return static_cast<T>(v);
        }
        // Reached by texts, nulls and also floating-point numbers, so 1.0 is refused even though
        // its value is whole.
        damaged(where, "is not a whole number");
    }
}

}  // namespace tarvex::corelib::record_json
