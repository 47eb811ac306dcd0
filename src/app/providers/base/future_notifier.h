#pragma once
// A holder whose value comes from an asynchronous load: loading first, then the data or the error.
// A reload keeps the previous data readable while it runs; a load that finishes after a newer one
// started is dropped, so the newest load always wins.

#include <QPointer>
#include <exception>
#include <functional>
#include <qcoro/qcorotask.h>

#include "app/providers/base/async_value.h"
#include "app/providers/base/state_holder.h"

namespace tarvex {

template <typename T>
class FutureNotifier : public StateNotifier<AsyncValue<T>> {
  public:
    using Loader = std::function<QCoro::Task<T>()>;

    explicit FutureNotifier(Loader loader, QObject* parent = nullptr)
        : StateNotifier<AsyncValue<T>>(AsyncValue<T>::loading(), parent), _loader(std::move(loader)) {
        reload();
    }

    void reload() { run(++_generation); }

  private:
    QCoro::Task<void> run(quint64 generation) {
        QPointer<FutureNotifier> self(this);
        this->setState(AsyncValue<T>::loading(this->state().value));
        try {
            auto loading = _loader();
            T value = co_await loading;
            if (!self || generation != _generation) co_return;
            this->setState(AsyncValue<T>::data(std::move(value)));
        } catch (const std::exception& e) {
            if (!self || generation != _generation) co_return;
            this->setState(AsyncValue<T>::failure(QString::fromUtf8(e.what()), this->state().value));
        }
    }

    Loader _loader;
    quint64 _generation = 0;
};

}  // namespace tarvex
