#pragma once
// The three states of an asynchronous initial load: loading, data, or the error it failed with.
// After a failure the previous data stays readable, so a screen can keep showing it.

#include <QString>
#include <optional>

namespace tarvex {

template <typename T>
struct AsyncValue {
    enum class Status { loading, data, error };

    Status status = Status::loading;
    std::optional<T> value;  // the data, or the last data before a reload or failure
    QString error;

    static AsyncValue loading(std::optional<T> previous = std::nullopt) {
        return {Status::loading, std::move(previous), {}};
    }
    static AsyncValue data(T value) { return {Status::data, std::move(value), {}}; }
    static AsyncValue failure(QString error, std::optional<T> previous = std::nullopt) {
        return {Status::error, std::move(previous), std::move(error)};
    }

    bool isLoading() const { return status == Status::loading; }
    bool hasData() const { return status == Status::data; }
    bool hasError() const { return status == Status::error; }
    // The data, or `fallback` while there is none.
    T valueOr(T fallback) const { return value ? *value : std::move(fallback); }

    bool operator==(const AsyncValue&) const = default;
};

}  // namespace tarvex
