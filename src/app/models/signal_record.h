#pragma once
// Peer signals as typed records. A record lists its members once, in the order they travel
// (`static constexpr auto fields()`), and one strict reader and one writer serve every record:
// reading refuses a payload that is no JSON object, a required member that is missing, and any
// member of the wrong type (the whole signal, not just that member); members the record does not
// name are ignored. Writing gives compact JSON with the members in table order, an absent optional
// left out or written as null as its field says, so the texts peers exchange stay as they were.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <concepts>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <type_traits>

#include "app/models/ordered_json_writer.h"

namespace tarvex::signal {

// A payload that is not the record it claims to be; the text names the member.
class BadSignal : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// How an optional member without a value travels.
enum class Absent { omitted, null };

template <typename R, typename T>
struct Field {
    const char* name;
    T R::*member;
    Absent absent = Absent::omitted;
    // A plain member that may be missing (or null): it then keeps the record's default value.
    bool mayLack = false;
};

// A member: required unless it is optional; an optional one travels as `absent` says.
template <typename R, typename T>
constexpr Field<R, T> field(const char* name, T R::*member, Absent absent = Absent::omitted) {
    return {name, member, absent, false};
}

// A plain member that peers may leave out; always written.
template <typename R, typename T>
constexpr Field<R, T> fieldOr(const char* name, T R::*member) {
    return {name, member, Absent::omitted, true};
}

template <typename R>
concept Record = requires {
    R::fields();
};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// The payload as a JSON object; throws BadSignal otherwise.
QJsonObject parseObject(const QString& payload);

template <Record R>
R readObject(const QJsonObject& o);
template <Record R>
QString writeObject(const R& record);

namespace detail {

[[noreturn]] void refuse(const char* name, const char* what);

template <typename T>
T readValue(const QJsonValue& v, const char* name) {
    if constexpr (Record<T>) {
        if (!v.isObject()) refuse(name, "is not an object");
        return readObject<T>(v.toObject());
    } else if constexpr (std::is_same_v<T, QString>) {
        if (!v.isString()) refuse(name, "is not a text");
        return v.toString();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!v.isBool()) refuse(name, "is not a flag");
        return v.toBool();
    } else if constexpr (std::is_same_v<T, QStringList>) {
        if (!v.isArray()) refuse(name, "is not a list");
        QStringList out;
        for (const QJsonValue& item : v.toArray()) {
            if (!item.isString()) refuse(name, "holds something other than texts");
            out << item.toString();
        }
        return out;
    } else {
        static_assert(std::is_same_v<T, qint64>, "no JSON form for this member type");
        // Numbers are cut to their whole part, within what a double holds exactly.
        if (!v.isDouble()) refuse(name, "is not a number");
        const double d = v.toDouble();
        if (!(d > -9007199254740992.0 && d < 9007199254740992.0)) refuse(name, "is out of range");
        return qint64(d);
    }
}

template <typename T>
void writeValue(OrderedJsonWriter& json, const QString& key, const T& value) {
    if constexpr (Record<T>) {
        json.raw(key, writeObject(value));
    } else if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, QStringList>) {
        json.field(key, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        json.flag(key, value);
    } else {
        json.number(key, value);
    }
}

}  // namespace detail

template <Record R>
R readObject(const QJsonObject& o) {
    R record{};
    std::apply(
        [&](const auto&... f) {
            (
                [&] {
                    auto& member = record.*(f.member);
                    using M = std::remove_cvref_t<decltype(member)>;
                    const QJsonValue v = o.value(QLatin1String(f.name));
                    if constexpr (IsOptional<M>::value) {
                        if (!v.isUndefined() && !v.isNull())
                            member = detail::readValue<typename M::value_type>(v, f.name);
                    } else if (f.mayLack && (v.isUndefined() || v.isNull())) {
                        // keeps the default
                    } else {
                        if (v.isUndefined()) detail::refuse(f.name, "is missing");
                        member = detail::readValue<M>(v, f.name);
                    }
                }(),
                ...);
        },
        R::fields());
    return record;
}

template <Record R>
QString writeObject(const R& record) {
    OrderedJsonWriter json;
    std::apply(
        [&](const auto&... f) {
            (
                [&] {
                    const auto& member = record.*(f.member);
                    using M = std::remove_cvref_t<decltype(member)>;
                    const QString key = QLatin1String(f.name);
                    if constexpr (IsOptional<M>::value) {
                        if (member)
                            detail::writeValue(json, key, *member);
                        else if (f.absent == Absent::null)
                            json.null(key);
                    } else {
                        detail::writeValue(json, key, member);
                    }
                }(),
                ...);
        },
        R::fields());
    return json.object();
}

// The one reader and writer of a signal's text.
template <Record R>
R read(const QString& payload) {
    return readObject<R>(parseObject(payload));
}

template <Record R>
QString write(const R& record) {
    return writeObject(record);
}

}  // namespace tarvex::signal
