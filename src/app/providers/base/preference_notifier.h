#pragma once
// The two kinds of preference holder.
//
// An asynchronous preference has no value until its first load, which starts the first time it
// is read or observed; its setters save first and publish after, so a failed save leaves the
// previous value published and reaches the caller.
//
// A synchronous preference starts with a built-in value and is readable at once; the start-up
// sequence calls its explicit load, and its setters publish first and save after.

#include <QDebug>
#include <QPointer>
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <exception>
#include <functional>
#include <qcoro/qcorotask.h>
#include <string>
#include <utility>

#include "app/providers/base/async_value.h"
#include "bridge/api/storage.h"
#include "app/providers/base/preference_text.h"
#include "app/providers/base/state_holder.h"
#include "app/providers/base/setting_writes.h"
#include "tarvex/log_area.h"

namespace tarvex {

// Writes one failure line to the application's log: what failed, then the error text.
inline void logPreferenceFailure(const char* what, const std::exception& error) {
    logs::app.warning() << QString::fromUtf8(what) + QString::fromUtf8(error.what());
}

template <typename T>
class AsyncPreferenceNotifier : public StateNotifier<AsyncValue<T>> {
  public:
    using Parse = std::function<T(const prefs::StoredText&)>;

    AsyncPreferenceNotifier(std::string key, Parse parse, QObject* parent = nullptr)
        : StateNotifier<AsyncValue<T>>(AsyncValue<T>::loading(), parent),
          _key(std::move(key)),
          _parse(std::move(parse)) {}

    const std::string& key() const { return _key; }

    // The current value; the first read starts the load.
    const AsyncValue<T>& read() {
        if (!_started) {
            _started = true;
            runDetached();
        }
        return this->state();
    }

    // The value, or `fallback` while loading or failed (what readers use in the meantime).
    T valueOr(T fallback) { return read().valueOr(std::move(fallback)); }

    QMetaObject::Connection observe(QObject* context, std::function<void(const AsyncValue<T>&)> observer) {
        read();
        return StateNotifier<AsyncValue<T>>::observe(context, std::move(observer));
    }

    // The first value: at once when there is one, else after a load; throws the load's failure.
    QCoro::Task<T> first() {
        if (this->state().hasData()) co_return *this->state().value;
        if (this->state().hasError() && _started) throw std::runtime_error(this->state().error.toStdString());
        _started = true;
        co_return co_await load();
    }

    // Reads the store again and publishes what it finds.
    QCoro::Task<T> reload() {
        _started = true;
        co_return co_await load();
    }

  protected:
    // The value as the store holds it; holders that read more than their key override this.
    virtual QCoro::Task<T> loadFromStore() {
        const prefs::StoredText text = co_await api::loadSetting(_key);
        co_return _parse(text);
    }

    // Saves `text` under the key, then publishes `value`; a failed save publishes nothing.
    QCoro::Task<void> store(T value, std::string text) {
        QPointer<AsyncPreferenceNotifier> self(this);
        const std::string key = _key;
        co_await saveSettingInOrder(key, std::move(text));
        if (self) self->publish(std::move(value));
    }

    QCoro::Task<void> save(std::string text) {
        const std::string key = _key;
        co_await saveSettingInOrder(key, std::move(text));
    }

    // Makes `value` current; a load still running is outdated by it.
    void publish(T value) {
        _started = true;
        ++_generation;
        this->setState(AsyncValue<T>::data(std::move(value)));
    }

  private:
    QCoro::Task<T> load() {
        QPointer<AsyncPreferenceNotifier> self(this);
        const quint64 generation = ++_generation;
        try {
            T value = co_await loadFromStore();
            if (self && generation == self->_generation) self->setState(AsyncValue<T>::data(value));
            // A setter that published meanwhile wins; hand back what is current.
            if (self && self->state().hasData()) co_return *self->state().value;
            co_return value;
        } catch (const std::exception& e) {
            if (self && generation == self->_generation) {
                self->setState(AsyncValue<T>::failure(QString::fromUtf8(e.what()), self->state().value));
            }
            throw;
        }
    }

    QCoro::Task<void> runDetached() {
        try {
            co_await load();
        } catch (const std::exception&) {
            // The error is the holder's state now; readers see it there.
        }
    }

    std::string _key;
    Parse _parse;
    bool _started = false;
    quint64 _generation = 0;
};

template <typename T>
class SyncPreferenceNotifier : public StateNotifier<T> {
  public:
    SyncPreferenceNotifier(std::string key, T initial, QObject* parent = nullptr)
        : StateNotifier<T>(std::move(initial), parent), _key(std::move(key)) {}

    const std::string& key() const { return _key; }

  protected:
    QCoro::Task<prefs::StoredText> readStored() {
        const std::string key = _key;
        co_return co_await api::loadSetting(key);
    }

    QCoro::Task<void> save(std::string text) {
        const std::string key = _key;
        co_await saveSettingInOrder(key, std::move(text));
    }

    void publish(T value) { this->setState(std::move(value)); }

    // Reads the stored text and, while the holder lives, publishes what `read` makes of it (none
    // publishes nothing). A failed read keeps the value and logs `failure` before the error text
    // (nothing when it is null).
    QCoro::Task<void> loadStored(std::function<std::optional<T>(const prefs::StoredText&)> read,
                                 const char* failure = nullptr) {
        QPointer<StateHolder> self(this);
        try {
            auto reading = readStored();
            const prefs::StoredText text = co_await reading;
            if (!self) co_return;
            if (std::optional<T> value = read(text)) publish(std::move(*value));
        } catch (const std::exception& e) {
            if (failure) logPreferenceFailure(failure, e);
        }
    }

  private:
    std::string _key;
};

// An in-memory value any holder or view may read and set; nothing is stored.
template <typename T>
class SettableValue : public StateNotifier<T> {
  public:
    using StateNotifier<T>::StateNotifier;
    void set(T value) { this->setState(std::move(value)); }
};

// A real number with a default, an optional range and a number of stored digits. With a range
// both the load and the setter clamp; without one the value is taken as it is.
class RealPreferenceNotifier : public AsyncPreferenceNotifier<double> {
  public:
    struct Range {
        double low;
        double high;
    };

    RealPreferenceNotifier(std::string key, double fallback, std::optional<Range> range, int digits,
                           QObject* parent = nullptr)
        : AsyncPreferenceNotifier<double>(std::move(key), parser(fallback, range), parent),
          _range(range),
          _digits(digits) {}

  protected:
    QCoro::Task<void> setReal(double value) {
        if (_range) value = std::clamp(value, _range->low, _range->high);
        return store(value, prefs::fixedText(value, _digits));
    }

  private:
    static Parse parser(double fallback, std::optional<Range> range) {
        return [fallback, range](const prefs::StoredText& text) {
            return range ? prefs::readReal(text, fallback, range->low, range->high)
                         : prefs::readReal(text, fallback);
        };
    }

    std::optional<Range> _range;
    int _digits;
};

// A whole number with a default and a range that both the load and the setter apply; text that
// is not a whole number gives the default.
class IntegerPreferenceNotifier : public AsyncPreferenceNotifier<long long> {
  public:
    IntegerPreferenceNotifier(std::string key, long long fallback, long long low, long long high,
                              QObject* parent = nullptr)
        : AsyncPreferenceNotifier<long long>(
              std::move(key),
              [fallback, low, high](const prefs::StoredText& text) {
                  const auto parsed = prefs::isBlank(text) ? std::nullopt : prefs::parseInteger(*text);
                  return parsed ? std::clamp(*parsed, low, high) : fallback;
              },
              parent),
          _low(low),
          _high(high) {}

  protected:
    QCoro::Task<void> setInteger(long long value) {
        value = std::clamp(value, _low, _high);
        return store(value, prefs::integerText(value));
    }

  private:
    long long _low;
    long long _high;
};

// A stored switch: default-on ones are off only for "false", default-off ones on only for "true".
class SwitchPreferenceNotifier : public AsyncPreferenceNotifier<bool> {
  public:
    enum class Default { on, off };

    SwitchPreferenceNotifier(std::string key, Default fallback, QObject* parent = nullptr)
        : AsyncPreferenceNotifier<bool>(std::move(key),
                                        fallback == Default::on ? Parse(prefs::readDefaultOnSwitch)
                                                                : Parse(prefs::readDefaultOffSwitch),
                                        parent) {}

    QCoro::Task<void> setEnabled(bool on) { return store(on, prefs::switchText(on)); }
};

// An optional text (a device id, a file path): the empty text means none.
class OptionalTextPreferenceNotifier : public AsyncPreferenceNotifier<std::optional<std::string>> {
  public:
    explicit OptionalTextPreferenceNotifier(std::string key, QObject* parent = nullptr)
        : AsyncPreferenceNotifier<std::optional<std::string>>(
              std::move(key),
              [](const prefs::StoredText& text) { return prefs::isBlank(text) ? std::nullopt : text; },
              parent) {}

  protected:
    QCoro::Task<void> setText(std::optional<std::string> text) {
        if (text && text->empty()) text.reset();
        std::string stored = text.value_or(std::string());
        return store(std::move(text), std::move(stored));
    }
};

// An enumeration stored by its value's name; any other text gives the default.
template <typename E>
class EnumPreferenceNotifier : public AsyncPreferenceNotifier<E> {
  public:
    using NameOf = std::string (*)(E);
    using FromName = std::optional<E> (*)(const std::string&);

    EnumPreferenceNotifier(std::string key, E fallback, NameOf nameOf, FromName fromName,
                           QObject* parent = nullptr)
        : AsyncPreferenceNotifier<E>(
              std::move(key),
              [fallback, fromName](const prefs::StoredText& text) {
                  if (prefs::isBlank(text)) return fallback;
                  return fromName(*text).value_or(fallback);
              },
              parent),
          _nameOf(nameOf) {}

  protected:
    QCoro::Task<void> setEnum(E value) { return this->store(value, _nameOf(value)); }

  private:
    NameOf _nameOf;
};

}  // namespace tarvex
