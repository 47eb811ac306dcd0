/*
 * Appends time-stamped error entries to a log file and feeds it with the toolkit's warnings and
 * worse. init opens the sink and installToolkitHook routes Qt messages through
 * toolkitMessageHandler; both error methods end in write, which drops entries while no sink is
 * open. One mutex guards the sink, so entries from several threads do not mix.
 */
#include "crash_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace tarvex {

namespace {

std::unique_ptr<QFile> gSink;
std::mutex gMutex;
QtMessageHandler gPreviousHandler = nullptr;

void toolkitMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // The handler that was installed before still sees every message, including the debug and info
    // ones that are not logged here.
    if (gPreviousHandler) gPreviousHandler(type, context, message);
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
        QString where;
        // Qt may supply no source file; where then stays empty and toolkitError writes "null" in
        // its place.
        if (context.file) where = QStringLiteral("%1:%2").arg(QString::fromUtf8(context.file)).arg(context.line);
        CrashLog::toolkitError(message, where);
    }
}

}  // namespace

QString CrashLog::timestamp() {
    const auto now = std::chrono::system_clock::now();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    QString stamp = QString::fromLatin1(text) + QStringLiteral(".%1").arg(micros / 1000, 3, 10, QLatin1Char('0'));
    // The last three digits appear only when they are not zero: 45007 microseconds give ".045007",
    // while 45000 give ".045".
    if (micros % 1000) stamp += QStringLiteral("%1").arg(micros % 1000, 3, 10, QLatin1Char('0'));
    return stamp;
}

void CrashLog::init(const QString& folder) {
    try {
        QDir().mkpath(folder);
        const QString path = QDir(folder).filePath("tarvex_crash.log");
        const QFileInfo existing(path);
        if (existing.exists() && existing.size() > kRotationSize) {
            // QFile::rename does not overwrite, so the previous ".old" file has to go first; one
            // older generation is kept.
            QFile::remove(path + ".old");
            QFile::rename(path, path + ".old");
        }
        auto sink = std::make_unique<QFile>(path);
        if (!sink->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            std::fprintf(stderr, "[TARVEX] Failed to init crash logging: %s\n", qPrintable(sink->errorString()));
            return;
        }
        {
            // The inner block releases the mutex before write locks it again; std::mutex is not
            // recursive, so holding it would deadlock.
            std::lock_guard lock(gMutex);
            gSink = std::move(sink);
        }
        write("\n=== Tarvex started at " + timestamp() + " ===");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[TARVEX] Failed to init crash logging: %s\n", e.what());
    }
}

// Call this once: a second call would record toolkitMessageHandler as its own predecessor, and it
// would then call itself without end.
void CrashLog::installToolkitHook() { gPreviousHandler = qInstallMessageHandler(&toolkitMessageHandler); }

void CrashLog::platformError(const QString& error, const QString& stack) {
    std::fprintf(stderr, "[TARVEX-CRASH] %s\n%s\n", qPrintable(error), qPrintable(stack));
    write("[" + timestamp() + "] [PLATFORM-ERROR] " + error + "\n" + stack);
}

void CrashLog::toolkitError(const QString& description, const QString& stack) {
    write("[" + timestamp() + "] [TOOLKIT-ERROR] " + description + "\n" + (stack.isEmpty() ? "null" : stack));
}

bool CrashLog::isOpen() {
    std::lock_guard lock(gMutex);
    return gSink != nullptr;
}

void CrashLog::write(const QString& entry) {
    std::lock_guard lock(gMutex);
    if (!gSink) return;
    gSink->write((entry + "\n").toUtf8());
    // Flushed per entry, so that a crash right afterwards does not lose text still held in QFile's
    // buffer.
    gSink->flush();
}

}  // namespace tarvex
