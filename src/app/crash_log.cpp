/*
 * Appends start marks, errors and fatal signals to one log file along two paths. Ordinary entries
 * go through `write`, which takes a mutex and flushes a `QFile`; the signal handler can use
 * neither, so it builds its record in a fixed buffer and writes it to a second descriptor on the
 * same file. `init` opens both, and until it has run both paths drop their records. The toolkit
 * hook passes messages on to the handler it replaced and records the critical and fatal ones.
 */
#include "crash_log.h"
#include "tarvex/log_area.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace tarvex {

namespace {

// Null until `init` has opened the file; used and replaced under `gMutex`.
std::unique_ptr<QFile> gSink;
std::mutex gMutex;
QtMessageHandler gPreviousHandler = nullptr;

// What the fatal-signal handler may touch: a descriptor opened at `init` and the local time
// offset taken then (a zone change while running shifts the record's time, nothing more).
volatile int gSignalFd = -1;
// Seconds east of UTC, so 3600 at UTC+1. The handler adds it itself because localtime_r may not be
// called from a signal handler.
volatile long gUtcOffsetSeconds = 0;
constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// Text built in a fixed buffer, without allocation, for use inside a signal handler.
struct SignalText {
    // Not null-terminated: `size` goes along to the write call, and text past 192 bytes is
    // dropped.
    char text[192];
    std::size_t size = 0;

    void add(const char* part) {
        while (*part && size < sizeof text) text[size++] = *part++;
    }
    // Digits are collected lowest first, padded with zeros up to `width` and copied out in
    // reverse: 7 with width 3 is held as 7, 0, 0 and comes out as 007. The do loop gives zero its
    // one digit.
    void addNumber(unsigned long long value, int width = 0) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = char('0' + value % 10);
            value /= 10;
        } while (value && n < 24);
        while (n < width && n < 24) digits[n++] = '0';
        while (n > 0 && size < sizeof text) text[size++] = digits[--n];
    }
    void addHex(unsigned long long value) {
        add("0x");
        char digits[16];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value & 0xf];
            value >>= 4;
        } while (value && n < 16);
        while (n > 0 && size < sizeof text) text[size++] = digits[--n];
    }
    // The log's time stamp form, from seconds since the epoch in local time.
    void addTime(long long localSeconds, long micros) {
        long long days = localSeconds / 86400;
        long long rest = localSeconds % 86400;
        // Division rounds toward zero, so a time before 1970 has to borrow a day: -1 gives day 0
        // and rest -1, corrected to day -1 and rest 86399, which is 23:59:59.
        if (rest < 0) {
            rest += 86400;
            --days;
        }
        // Civil date from a day count (proleptic Gregorian calendar).
        const long long z = days + 719468;
        // Years are counted from March, which puts the leap day last; an era is 400 years, or
        // 146097 days. For day 0, z is 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10,
        // giving day 1, month 1 and year 369 + 1600 + 1 = 1970. The extra 1 is there because
        // January and February belong to the March year before.
        const long long era = (z >= 0 ? z : z - 146096) / 146097;
        const long long doe = z - era * 146097;
        const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const long long mp = (5 * doy + 2) / 153;
        const long long day = doy - (153 * mp + 2) / 5 + 1;
        const long long month = mp < 10 ? mp + 3 : mp - 9;
        const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
        addNumber(static_cast<unsigned long long>(year), 4);
        add("-");
        addNumber(static_cast<unsigned long long>(month), 2);
        add("-");
        addNumber(static_cast<unsigned long long>(day), 2);
        add("T");
        addNumber(static_cast<unsigned long long>(rest / 3600), 2);
        add(":");
        addNumber(static_cast<unsigned long long>(rest / 60 % 60), 2);
        add(":");
        addNumber(static_cast<unsigned long long>(rest % 60), 2);
        add(".");
        addNumber(static_cast<unsigned long long>(micros / 1000), 3);
        // 45007 microseconds end in .045007 and 45000 in .045, the same form as
        // `CrashLog::timestamp`.
        if (micros % 1000) addNumber(static_cast<unsigned long long>(micros % 1000), 3);
    }
};

const char* signalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGABRT:
            return "SIGABRT";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        default:
            return "signal";
    }
}

// May interrupt code that holds a lock or is allocating, so it does neither. The signal is blocked
// while its handler runs, so the one raised at the end takes effect once this returns.
void onFatalSignal(int signal, siginfo_t* info, void*) {
    const int saved = errno;
    const int fd = gSignalFd;
    if (fd >= 0) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        SignalText entry;
        entry.add("[");
        entry.addTime(static_cast<long long>(now.tv_sec) + gUtcOffsetSeconds, now.tv_nsec / 1000);
        entry.add("] [FATAL-SIGNAL] ");
        entry.add(signalName(signal));
        entry.add(" (signal ");
        entry.addNumber(static_cast<unsigned long long>(signal));
        entry.add(")");
        // A fault the kernel raised names its address; a sent signal has none.
        if (info && info->si_code > 0) {
            entry.add(" at address ");
            entry.addHex(reinterpret_cast<unsigned long long>(info->si_addr));
        }
        entry.add("\n");
        [[maybe_unused]] const auto written = ::write(fd, entry.text, entry.size);
    }
    errno = saved;
    // SA_RESETHAND put the default action back: raised again, it ends the process as it would
    // have without this handler (a core dump where the system keeps them).
    ::raise(signal);
}

void openSignalDescriptor(const QString& path) {
    const int previous = gSignalFd;
    // The new descriptor is stored before the old one is closed, so a signal in between finds an
    // open one. O_APPEND puts each record at the file's current end, whatever the `QFile` has
    // written meanwhile. A failed open leaves -1, which the handler skips.
    gSignalFd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (previous >= 0) ::close(previous);
    std::tm local{};
    const std::time_t seconds = std::time(nullptr);
    localtime_r(&seconds, &local);
    gUtcOffsetSeconds = local.tm_gmtoff;
}

void toolkitMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (gPreviousHandler) gPreviousHandler(type, context, message);
    // A fatal message is recorded here before Qt aborts the process.
    if (CrashLog::recordsToolkitMessage(type)) {
        QString where;
        if (context.file)
            where = QStringLiteral("%1:%2").arg(QString::fromUtf8(context.file)).arg(context.line);
        CrashLog::toolkitError(message, where);
    }
}

}  // namespace

QString CrashLog::timestamp() {
    // Seconds and microseconds both come from this one reading, so they cannot fall on different
    // sides of a second.
    const auto now = std::chrono::system_clock::now();
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    QString stamp =
        QString::fromLatin1(text) + QStringLiteral(".%1").arg(micros / 1000, 3, 10, QLatin1Char('0'));
    if (micros % 1000) stamp += QStringLiteral("%1").arg(micros % 1000, 3, 10, QLatin1Char('0'));
    return stamp;
}

void CrashLog::init(const QString& folder) {
    try {
        QDir().mkpath(folder);
        const QString path = QDir(folder).filePath("tarvex_crash.log");
        const QFileInfo existing(path);
        // Rotation comes before the file is opened: a handle opened earlier would follow the
        // renamed file.
        if (existing.exists() && existing.size() > kRotationSize) {
            // QFile::rename does not overwrite, so the earlier copy goes first; one old log is
            // kept.
            QFile::remove(path + ".old");
            QFile::rename(path, path + ".old");
        }
        auto sink = std::make_unique<QFile>(path);
        if (!sink->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            std::fprintf(stderr, "[%s] Failed to init crash logging: %s\n", logs::app.tag(),
                         qPrintable(sink->errorString()));
            return;
        }
        {
            std::lock_guard lock(gMutex);
            gSink = std::move(sink);
        }
        openSignalDescriptor(path);
        // `write` locks `gMutex` itself and the mutex is not recursive, so the block above has to
        // end first.
        write("\n=== Tarvex started at " + timestamp() + " ===");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[%s] Failed to init crash logging: %s\n", logs::app.tag(), e.what());
    }
}

void CrashLog::installToolkitHook() {
    const QtMessageHandler previous = qInstallMessageHandler(&toolkitMessageHandler);
    // Installed twice, the hook would hand every message on to itself.
    if (previous != &toolkitMessageHandler) gPreviousHandler = previous;
}

// Warnings are the toolkit's advice and the application's own diagnostics; neither is an error,
// and the diagnostics may quote message content.
bool CrashLog::recordsToolkitMessage(QtMsgType type) {
    return type == QtCriticalMsg || type == QtFatalMsg;
}

void CrashLog::installFatalSignalHandler() {
    // A stack overflow leaves no stack to run the handler on: it gets one of its own.
    static char alternateStack[64 * 1024];
    stack_t stack{};
    // Static, since the kernel keeps using this memory after the function returns. sigaltstack
    // applies to the calling thread.
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = &onFatalSignal;
    sigemptyset(&action.sa_mask);
    // SA_SIGINFO passes the handler the fault address, SA_RESETHAND lets its final raise end the
    // process, and SA_ONSTACK runs it on the stack set above.
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
    for (const int signal : kFatalSignals) ::sigaction(signal, &action, nullptr);
}

// Printed to stderr as well, so the error shows even when no log is open.
void CrashLog::platformError(const QString& error, const QString& stack) {
    std::fprintf(stderr, "[%s] %s\n%s\n", logs::crash.tag(), qPrintable(error), qPrintable(stack));
    write("[" + timestamp() + "] " + logs::platformError(error) + "\n" + stack);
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
    // Flushed after each entry, since text left in the `QFile` buffer would be lost in a crash.
    gSink->flush();
}

}  // namespace tarvex
