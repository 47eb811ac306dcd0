#pragma once
// Starts work that nobody awaits. A failure is written as one console line opened by `prefix`
// (nothing when the prefix is empty) instead of escaping to the event loop.

#include <QDebug>
#include <QString>
#include <exception>
#include <qcoro/qcorotask.h>

namespace tarvex {

template <typename T>
void startDetached(QCoro::Task<T> task, QString prefix = {}) {
    [](QCoro::Task<T> running, QString prefix) -> QCoro::Task<void> {
        try {
            co_await running;
        } catch (const std::exception& e) {
            if (!prefix.isEmpty()) qWarning().noquote() << prefix + QString::fromUtf8(e.what());
        }
    }(std::move(task), std::move(prefix));
}

}  // namespace tarvex
