// The two text types the application meets: the core's records carry UTF-8 `std::string`s, Qt
// carries `QString`s. `q` turns the first into the second, `s` the way back; `flag` and `what`
// give a truth value and an exception as the texts log lines show.
#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <string>

#include "tarvex/wire/shared_text.h"

namespace tarvex {

inline QString q(const std::string& text) {
    return QString::fromStdString(text);
}

inline std::optional<QString> q(const std::optional<std::string>& text) {
    return text ? std::optional<QString>(q(*text)) : std::nullopt;
}

// The texts of stored messages, which share their page's reply.
inline QString q(const wire::SharedText& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

inline std::optional<QString> q(const std::optional<wire::SharedText>& text) {
    return text ? std::optional<QString>(q(*text)) : std::nullopt;
}

inline std::string s(const QString& text) {
    return text.toStdString();
}

inline std::optional<std::string> s(const std::optional<QString>& text) {
    return text ? std::optional<std::string>(s(*text)) : std::nullopt;
}

inline QString flag(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

inline QString what(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

}  // namespace tarvex
