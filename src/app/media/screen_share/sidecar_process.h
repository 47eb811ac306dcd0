#pragma once
// What the two clients of the screen-audio helper share: finding the program beside the
// application, starting it with piped standard streams, logging its standard error line by line,
// and the fixed end of a child (wait at most 2 s after the stop signal, then kill).

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "app/services/report_sink.h"
#include "tarvex/log_area.h"

namespace tarvex {

// `audio_sidecar` beside the running executable, or none. Each candidate is logged in `area`.
std::optional<QString> findAudioSidecar(const LogArea& area, const ReportSink& log);

// A started child with its standard error wired to `log` as lines of `childArea`, or none after
// the start failure was logged in `area`.
std::unique_ptr<QProcess> startSidecar(const QString& exe, const QStringList& arguments, const LogArea& area,
                                       const LogArea& childArea, const ReportSink& log);

// How long a child has to end after its stop signal before it is killed.
inline constexpr int kSidecarGraceMs = 2000;

// Ends a child that has been given its stop signal without blocking the caller: it has
// `kSidecarGraceMs` to end by itself, then it is killed, and the process object goes once the
// child is reaped. `ended` hears whether it ended by itself, and its exit code. Until then the
// process belongs to the application object, whose end still kills and reaps it. While the
// application ends (its holders go with it) the child is killed and reaped at once.
void retireSidecar(std::unique_ptr<QProcess> process, std::function<void(bool clean, int exitCode)> ended);

// "<u16 little-endian length><bytes>".
QByteArray lengthPrefixed(QByteArrayView bytes);

// Whether the n-th event (counting from 1) of a frequent kind is logged: the first five, then
// every 500th.
bool sampledLog(quint64 n);

}  // namespace tarvex
