#include "message_log.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QThread>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>

#include "bridge/api/network.h"
#include "bridge/core_bridge.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

bool toCoreLog(const QString& line) {
    if (!CoreBridge::instance().isInitialised()) return false;
    try {
        auto sending = api::logFromApp(line.toStdString());
        (void)sending;
    } catch (const std::exception&) {
        // A log line is never worth a failure.
    }
    return true;
}

constexpr int kDistinctTextsCounted = 512;

std::mutex gMessageMutex;
MessageLog::Sink gMessageSink = &toCoreLog;
std::deque<QString> gWaitingLines;
QHash<QString, quint32> gSeenTexts;
thread_local bool tHandling = false;

// Kept the first five times a text comes and then every 500th (with its count).
std::optional<QString> counted(const QString& line) {
    if (gSeenTexts.size() >= kDistinctTextsCounted && !gSeenTexts.contains(line)) gSeenTexts.clear();
    const quint32 seen = ++gSeenTexts[line];
    if (seen <= 5) return line;
    if (seen % 500 == 0) return line + QStringLiteral(" (%1 times)").arg(seen);
    return std::nullopt;
}

// On the thread that owns the core bridge (the application's); the caller holds gMessageMutex.
void deliver(const QString& line) {
    while (!gWaitingLines.empty() && gMessageSink && gMessageSink(gWaitingLines.front()))
        gWaitingLines.pop_front();
    if (gWaitingLines.empty() && gMessageSink && gMessageSink(line)) return;
    if (gWaitingLines.size() < size_t(MessageLog::kMaxWaiting)) gWaitingLines.push_back(line);
}

}  // namespace

void MessageLog::install() {
    qInstallMessageHandler(&MessageLog::handle);
}

void MessageLog::flush() {
    std::lock_guard lock(gMessageMutex);
    while (!gWaitingLines.empty() && gMessageSink && gMessageSink(gWaitingLines.front()))
        gWaitingLines.pop_front();
}

void MessageLog::setSink(Sink sink) {
    std::lock_guard lock(gMessageMutex);
    gMessageSink = sink ? std::move(sink) : Sink(&toCoreLog);
    gWaitingLines.clear();
    gSeenTexts.clear();
}

void MessageLog::handle(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg || tHandling) return;
    tHandling = true;
    // The application's lines open with their area's tag; the toolkit's get the application's.
    QString line = message.startsWith(u'[') ? message : logs::app(u"Qt: ") + message;
    std::optional<QString> kept;
    {
        std::lock_guard lock(gMessageMutex);
        kept = counted(line);
    }
    if (kept) {
        const QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() == app->thread()) {
            std::lock_guard lock(gMessageMutex);
            deliver(*kept);
        } else if (type != QtFatalMsg) {  // a fatal message ends the process first (the crash log has it)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [text = *kept] {
                    std::lock_guard lock(gMessageMutex);
                    deliver(text);
                },
                Qt::QueuedConnection);
        }
    }
    tHandling = false;
}

}  // namespace tarvex
