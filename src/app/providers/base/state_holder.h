#pragma once
// The generic state layer. A holder owns one immutable value and announces each replacement with
// one `changed()` signal; screens read the value and rebuild. Holders are written as
// `class ChatNotifier : public StateNotifier<ChatState>` and change their value only through
// `setState` / `update`, never in place.

#include <QObject>
#include <functional>
#include <utility>

namespace tarvex {

// The signal lives in a non-template base, since templates cannot declare signals.
class StateHolder : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

  signals:
    void changed();
};

template <typename State>
class StateNotifier : public StateHolder {
  public:
    explicit StateNotifier(State initial = State{}, QObject* parent = nullptr)
        : StateHolder(parent), _state(std::move(initial)) {}

    const State& state() const { return _state; }

    // Calls `observer` with the current value now and after every change, for as long as
    // `context` lives.
    QMetaObject::Connection observe(QObject* context, std::function<void(const State&)> observer) {
        observer(_state);
        return connect(this, &StateHolder::changed, context,
                       [this, observer = std::move(observer)] { observer(_state); });
    }

  protected:
    // Replaces the value; an equal value announces nothing.
    void setState(State next) {
        if (next == _state) return;
        _state = std::move(next);
        emit changed();
    }

    template <typename F>
    void update(F&& change) {
        setState(std::forward<F>(change)(_state));
    }

  private:
    State _state;
};

}  // namespace tarvex
