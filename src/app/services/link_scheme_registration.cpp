#include "link_scheme_registration.h"
#include "tarvex/log_area.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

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

// Only where a character needs it: programs that read entries without a desktop session
// (xdg-open's own reader) take Exec's first word as the program and do not undo quoting.
QString execArgument(const QString& argument) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9/._+-]+$"));
    return plain.match(argument).hasMatch() ? argument : quotedExecArgument(argument);
}

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The entries one mimeapps list names as the type's default, in its order.
QStringList defaultsIn(const QString& list, const QString& mimeType) {
    bool inGroup = false;
    for (const QString& raw : list.split('\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith('[')) {
            inGroup = line == QLatin1String("[Default Applications]");
        } else if (inGroup && line.startsWith(mimeType + "=")) {
            QStringList ids = line.mid(mimeType.size() + 1).split(';', Qt::SkipEmptyParts);
            for (QString& id : ids) id = id.trimmed();
            return ids;
        }
    }
    return {};
}

// Whether a desktop entry of this id is in one of the XDG data folders' applications folders. An
// id names a file in a subfolder with its slashes written as dashes ("kde4-kate.desktop" may be
// kde4/kate.desktop), so each dash is tried as both.
bool entryExists(const QString& id) {
    if (id.isEmpty() || id.contains('/')) return false;
    QList<qsizetype> dashes;
    for (qsizetype i = 0; i < id.size() && dashes.size() < 6; ++i)
        if (id[i] == '-') dashes << i;
    const int variants = 1 << dashes.size();
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        for (int mask = 0; mask < variants; ++mask) {
            QString relative = id;
            for (qsizetype bit = 0; bit < dashes.size(); ++bit)
                if (mask & (1 << bit)) relative[dashes[bit]] = '/';
            if (QFileInfo(folder + "/applications/" + relative).isFile()) return true;
        }
    }
    return false;
}

// The mimeapps lists in their order of precedence: the user's configuration, the system's, then
// the deprecated ones among the applications, each desktop's own list before the common one.
QStringList mimeAppsLists() {
    QStringList desktops;
    for (const QString& name : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(':', Qt::SkipEmptyParts))
        desktops << name.toLower();
    QStringList lists;
    const auto addFrom = [&](const QString& folder) {
        for (const QString& desktop : desktops) lists << folder + "/" + desktop + "-mimeapps.list";
        lists << folder + "/mimeapps.list";
    };
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        addFrom(folder);
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        addFrom(folder + "/applications");
    return lists;
}

bool writeIfDifferent(const QString& path, const QString& text) {
    if (readText(path) == text) return true;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0 && file.commit();
}

// The scheme's entry in the [Default Applications] group of the user's mimeapps.list, which every
// desktop and xdg-utils read; other lines are kept as they are.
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
           execArgument(_executable) +
           " %u\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "MimeType=" +
           QString(kMimeType) + ";\n";
}

std::optional<QString> LinkSchemeRegistration::visibleInstalledEntry() const {
    const QFileInfo executable(_executable);
    const QString installed =
        QFileInfo(executable.absolutePath() + "/../share/applications/" + kInstalledEntryName)
            .canonicalFilePath();
    if (installed.isEmpty()) return std::nullopt;
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        if (QFileInfo(folder + "/applications/" + kInstalledEntryName).canonicalFilePath() == installed)
            return installed;
    }
    return std::nullopt;
}

std::optional<QString> LinkSchemeRegistration::currentDefault() {
    for (const QString& list : mimeAppsLists()) {
        for (const QString& id : defaultsIn(readText(list), kMimeType)) {
            if (entryExists(id)) return id;
        }
    }
    return std::nullopt;
}

LinkSchemeRegistration::Outcome LinkSchemeRegistration::registerScheme() const {
    const bool installed = visibleInstalledEntry().has_value();
    const QString handler = installed ? kInstalledEntryName : kDesktopFileName;
    if (!installed) {
        const QString entry = desktopEntry();
        if (entry.isEmpty()) {
            log(
                logs::app(u"tarvex:// registration skipped: the executable path cannot be written into a "
                          "desktop entry"));
            return Outcome::failed;
        }
        if (!writeIfDifferent(desktopFilePath(), entry)) {
            log(logs::app(u"tarvex:// registration failed: cannot write ") + desktopFilePath());
            return Outcome::failed;
        }
    }
    const std::optional<QString> current = currentDefault();
    if (current == handler) return Outcome::keptOwnDefault;
    // The build folder's entry gives way to the installed launcher; any other handler is the user's.
    if (current && !(installed && *current == kDesktopFileName)) return Outcome::keptUsersChoice;
    if (!writeDefaultApplication(mimeAppsListPath(), kMimeType, handler)) {
        log(logs::app(u"tarvex:// registration failed: cannot write ") + mimeAppsListPath());
        return Outcome::failed;
    }
    return Outcome::madeDefault;
}

}  // namespace tarvex
