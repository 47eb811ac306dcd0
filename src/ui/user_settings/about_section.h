#pragma once
// The legal documents the About section shows.

#include <QString>
#include <optional>

namespace tarvex {

// The document without its leading first-level heading lines and blank lines, trimmed.
QString legalBody(const QString& markdown);
// The packaged document under the assets beside the executable, or none when it cannot be read.
std::optional<QString> loadLegalBody(const QString& asset);

}  // namespace tarvex
