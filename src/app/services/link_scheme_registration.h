#pragma once
// Registers the "tarvex://" scheme for the current user the freedesktop way: a desktop entry in
// $XDG_DATA_HOME/applications that handles x-scheme-handler/tarvex, made the default handler with
// `xdg-mime default` (or, where xdg-utils is missing, by writing the user's mimeapps.list). It is
// rewritten at every start so that it always points at the executable that ran last.

#include <QString>
#include <qcoro/qcorotask.h>

namespace tarvex {

class LinkSchemeRegistration {
  public:
    static constexpr const char* kDesktopFileName = "tarvex-url-handler.desktop";
    static constexpr const char* kMimeType = "x-scheme-handler/tarvex";

    explicit LinkSchemeRegistration(QString executablePath);

    static QString applicationsFolder();
    static QString mimeAppsListPath();
    QString desktopFilePath() const { return applicationsFolder() + "/" + kDesktopFileName; }
    // The entry's text; empty when the executable path cannot be written safely into it.
    QString desktopEntry() const;

    // Writes the entry and makes it the scheme's default; failures go to the debug console only.
    QCoro::Task<void> registerScheme();

  private:
    QString _executable;
};

}  // namespace tarvex
