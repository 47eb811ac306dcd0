/*
 * Runs the life of a helper child process: finds its program, starts it with piped streams,
 * forwards its error output to the log and ends it without blocking while the event loop still
 * runs. The caller owns the process from `startSidecar` until it hands it to `retireSidecar`,
 * which sees to its deletion. Small helpers frame bytes for a pipe and thin out frequent log
 * lines.
 */
#include "app/media/screen_share/sidecar_process.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include "tarvex/program_files.h"

namespace tarvex {

std::optional<QString> findAudioSidecar(const LogArea& area, const ReportSink& log) {
    const QString dir = program_files::executableFolder();
    if (log) log(area(u"App dir: ") + dir);
    const QString candidate = program_files::helperPath(dir);
    const bool found = QFileInfo(candidate).isExecutable();
    if (log)
        log(area(u"Checking: ") + candidate + QStringLiteral(" -> ") +
            (found ? QStringLiteral("FOUND") : QStringLiteral("not found")));
    if (found) return candidate;
    return std::nullopt;
}

std::unique_ptr<QProcess> startSidecar(const QString& exe, const QStringList& arguments, const LogArea& area,
                                       const LogArea& childArea, const ReportSink& log) {
    auto process = std::make_unique<QProcess>();
    process->setProgram(exe);
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(QIODevice::ReadWrite);
    // Blocks the caller for up to five seconds; on failure the process object is destroyed on
    // return.
    if (!process->waitForStarted(5000)) {
        if (log)
            log(area(u"ProcessException: ") + process->errorString() + QStringLiteral(" (errorCode=") +
                QString::number(int(process->error())) + QStringLiteral(", exe=") + exe +
                QStringLiteral(")"));
        return nullptr;
    }
    QProcess* raw = process.get();
    // The process is also the context of the connection, so the handler cannot run after `raw` is
    // gone.
    QObject::connect(raw, &QProcess::readyReadStandardError, raw, [raw, childArea, log] {
        const QString text = QString::fromLocal8Bit(raw->readAllStandardError());
        for (const QString& piece : text.split(QLatin1Char('\n'))) {
            // Trimming also takes off the carriage return of a CRLF line end.
            const QString line = piece.trimmed();
            if (!line.isEmpty() && log) log(childArea(line));
        }
    });
    return process;
}

void retireSidecar(std::unique_ptr<QProcess> process, std::function<void(bool, int)> ended) {
    if (!process) return;
    // Counts as ended by itself whatever the exit code, since nothing was killed here.
    if (process->state() == QProcess::NotRunning) {
        if (ended) ended(true, process->exitCode());
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QCoreApplication::closingDown()) {
        // The application is ending (its holders go with it): no event loop will reap the child
        // any more, so it ends here.
        process->disconnect();
        process->kill();
        process->waitForFinished(1000);
        if (ended) ended(false, process->exitCode());
        return;
    }
    QProcess* raw = process.release();
    raw->disconnect();
    // A parent must live in the same thread as its child; otherwise the process stays without one
    // and goes by its own `deleteLater`.
    if (app->thread() == raw->thread()) raw->setParent(app);
    // Shared by the two handlers, so that `finished` can tell a kill after the grace time from an
    // end by itself.
    auto killed = std::make_shared<bool>(false);
    // As a child of the process the timer goes with it, so it cannot fire for a process already
    // deleted.
    auto* grace = new QTimer(raw);
    grace->setSingleShot(true);
    QObject::connect(grace, &QTimer::timeout, raw, [raw, killed] {
        *killed = true;
        raw->kill();
    });
    QObject::connect(raw, &QProcess::finished, raw, [raw, killed, ended = std::move(ended)](int code) {
        if (ended) ended(!*killed, code);
        raw->deleteLater();
    });
    grace->start(kSidecarGraceMs);
}

// For 300 bytes (0x012C) the prefix is 2C 01. Two bytes count up to 65535, so callers must stay
// within that.
QByteArray lengthPrefixed(QByteArrayView bytes) {
    QByteArray out;
    out.reserve(bytes.size() + 2);
    out.append(char(bytes.size() & 0xFF));
    out.append(char((bytes.size() >> 8) & 0xFF));
    out.append(bytes.data(), bytes.size());
    return out;
}

bool sampledLog(quint64 n) {
    return n <= 5 || n % 500 == 0;
}

}  // namespace tarvex
