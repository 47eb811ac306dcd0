#pragma once
// The legal documents the About section shows, its contact buttons and the licences' text, which
// the phone's About page shows too.

#include <QString>
#include <optional>
#include <vector>

class QWidget;

namespace tarvex {

// The document without its leading first-level heading lines and blank lines, trimmed.
QString legalBody(const QString& markdown);
// The packaged document under the assets beside the executable, or none when it cannot be read.
std::optional<QString> loadLegalBody(const QString& asset);
// The support address (a tap copies it, with a toast) and the web site (a tap opens it).
std::vector<QWidget*> aboutContactButtons();
// Where the About screens of both layouts would offer the maker's pages to follow or support: the
// program has none on outside services, and the screens say so instead of offering links.
inline constexpr const char16_t* kNoCommunityPagesText =
    u"No pages to follow or support: this program keeps none on outside services.";
// Every licence of the packaged libraries, each after the packages it covers.
QString openSourceLicensesText();

}  // namespace tarvex
