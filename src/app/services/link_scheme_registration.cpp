#include "link_scheme_registration.h"
#include "tarvex/log_area.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>
#include <qcoro/qcoroprocess.h>

namespace tarvex {

namespace {

// Quotes one Exec argument by the desktop entry rules: inside double quotes, the characters
// " ` $ and \ are escaped with a backslash, and a literal percent sign is doubled; the string
// value escaping of the file format then doubles every backslash once more.
QString quotedExecArgument(const QString& argument) {
    QString quoted;
    for (const QChar c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted.replace("\\", "\\\\");
    return '"' + quoted + '"';
}

void log(const QString& line) {
    qWarning().noquote() << line;
}

// What `xdg-mime default` does for desktops without their own tool: the scheme's entry in the
// [Default Applications] group of the user's mimeapps.list, other lines kept as they are.
bool writeDefaultApplication(const QString& path, const QString& mimeType, const QString& desktopFile) {
    QStringList lines;
    {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) lines = QString::fromUtf8(file.readAll()).split('\n');
    }
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    const QString entry = mimeType + "=" + desktopFile + ";";
    int group = lines.indexOf("[Default Applications]");
    if (group < 0) {
        if (!lines.isEmpty()) lines << "";
        lines << "[Default Applications]" << entry;
    } else {
        int i = group + 1;
        bool replaced = false;
        for (; i < lines.size() && !lines[i].startsWith('['); ++i) {
            if (lines[i].startsWith(mimeType + "=")) {
                lines[i] = entry;
                replaced = true;
            }
        }
        if (!replaced) lines.insert(group + 1, entry);
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write((lines.join('\n') + "\n").toUtf8());
    return file.commit();
}

}  // namespace

LinkSchemeRegistration::LinkSchemeRegistration(QString executablePath)
    : _executable(std::move(executablePath)) {}

QString LinkSchemeRegistration::applicationsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/applications";
}

QString LinkSchemeRegistration::mimeAppsListPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/mimeapps.list";
}

QString LinkSchemeRegistration::desktopEntry() const {
    // A line break or other control character in the path would start a new key of the entry.
    if (_executable.isEmpty()) return {};
    for (const QChar c : _executable) {
        if (c.category() == QChar::Other_Control) return {};
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tarvex\n"
           "Comment=Opens tarvex:// links\n"
           "Exec=" +
           quotedExecArgument(_executable) +
           " %u\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "MimeType=" +
           QString(kMimeType) + ";\n";
}

QCoro::Task<void> LinkSchemeRegistration::registerScheme() {
    const QString entry = desktopEntry();
    if (entry.isEmpty()) {
        log(
            logs::app(u"tarvex:// registration skipped: the executable path cannot be written into a desktop "
                      "entry"));
        co_return;
    }
    QDir().mkpath(applicationsFolder());
    QSaveFile file(desktopFilePath());
    if (!file.open(QIODevice::WriteOnly) || file.write(entry.toUtf8()) < 0 || !file.commit()) {
        log(logs::app(u"tarvex:// registration failed: cannot write ") + desktopFilePath());
        co_return;
    }
    const QString tool = QStandardPaths::findExecutable("xdg-mime");
    if (tool.isEmpty()) {
        if (!writeDefaultApplication(mimeAppsListPath(), kMimeType, kDesktopFileName)) {
            log(logs::app(u"tarvex:// registration failed: cannot write ") + mimeAppsListPath());
        }
        co_return;
    }
    QProcess process;
    process.start(tool, {"default", kDesktopFileName, kMimeType});
    auto running = qCoro(process);
    if (!co_await running.waitForStarted()) {
        log(logs::app(u"tarvex:// registration failed: ") + process.errorString());
        co_return;
    }
    co_await running.waitForFinished();
}

}  // namespace tarvex
