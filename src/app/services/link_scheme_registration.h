#pragma once
// Makes this program the handler of "tarvex://" links for the current user, the freedesktop way,
// once and without taking the scheme from a handler the user chose.
//   - Installed (`cmake --install`), the launcher chat.tarvex.Tarvex.desktop in the prefix already
//     handles the scheme; when the desktop sees it (it lies in one of the XDG data folders), no
//     entry of the user's is written.
//   - Run from a build folder (or from a prefix the desktop does not search), a hidden entry
//     tarvex-url-handler.desktop in $XDG_DATA_HOME/applications starts this executable; it is
//     written only when missing or pointing at another executable.
// The default handler in $XDG_CONFIG_HOME/mimeapps.list is set only when no mimeapps list names a
// handler that exists, or when it names the build folder's entry while the installed launcher is
// there; a handler the user picked stays.

#include <QString>
#include <optional>

namespace tarvex {

class LinkSchemeRegistration {
  public:
    static constexpr const char* kMimeType = "x-scheme-handler/tarvex";
    static constexpr const char* kInstalledEntryName = "chat.tarvex.Tarvex.desktop";
    static constexpr const char* kDesktopFileName = "tarvex-url-handler.desktop";

    enum class Outcome {
        madeDefault,      // this program's entry is now the scheme's default
        keptOwnDefault,   // it already was
        keptUsersChoice,  // another handler is the default and stays so
        failed,           // an entry or the mimeapps list could not be written (logged)
    };

    explicit LinkSchemeRegistration(QString executablePath);

    static QString applicationsFolder();
    static QString mimeAppsListPath();
    QString desktopFilePath() const { return applicationsFolder() + "/" + kDesktopFileName; }
    // The build folder's entry; empty when the executable path cannot be written safely into it.
    QString desktopEntry() const;
    // The installed launcher beside this executable's prefix, when the desktop finds it through
    // the XDG data folders.
    std::optional<QString> visibleInstalledEntry() const;
    // The scheme's default handler as the mimeapps lists name it: the first listed entry that
    // exists, in the lists' order of precedence.
    static std::optional<QString> currentDefault();

    // Writes what is missing and sets the default where the rules above allow; never throws.
    Outcome registerScheme() const;

  private:
    QString _executable;
};

}  // namespace tarvex
