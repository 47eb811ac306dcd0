#pragma once
// Starts work that nobody awaits. A failure the caller expects is written as one console line
// opened by `prefix`; without a prefix nobody handles it, so it is an uncaught error of
// asynchronous work and goes to the crash log ("[PLATFORM-ERROR]", with where the work was
// started in place of a stack). Either way it never escapes to the event loop.

#include <qcoro/qcorotask.h>
#include <QDebug>
#include <QString>
#include <exception>
#include <source_location>

#include "app/crash_log.h"

namespace tarvex {

inline void reportDetachedFailure(const QString& prefix, const QString& error,
                                  const std::source_location& where) {
    if (!prefix.isEmpty()) {
        qWarning().noquote() << prefix + error;
        return;
    }
    CrashLog::platformError(error, QStringLiteral("started at %1:%2 (%3)")
                                       .arg(QString::fromUtf8(where.file_name()))
                                       .arg(where.line())
                                       .arg(QString::fromUtf8(where.function_name())));
}

template <typename T>
void startDetached(QCoro::Task<T> task, QString prefix = {},
                   std::source_location where = std::source_location::current()) {
    [](QCoro::Task<T> running, QString prefix, std::source_location where) -> QCoro::Task<void> {
        try {
            co_await running;
        } catch (const std::exception& e) {
            reportDetachedFailure(prefix, QString::fromUtf8(e.what()), where);
        } catch (...) {
            reportDetachedFailure(prefix, QStringLiteral("unknown error"), where);
        }
    }(std::move(task), std::move(prefix), where);
}

}  // namespace tarvex
