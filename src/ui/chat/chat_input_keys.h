#pragma once
// The composer's key rules: Enter sends, Shift+Enter breaks the line, the formatting shortcuts
// wrap the selection, Ctrl+V also stages an image from the clipboard; and the function that puts
// an image file on the clipboard.

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "formatting_shortcuts.h"

class QClipboard;
class QKeyEvent;
class QMimeData;

namespace tarvex {

class ComposerController;

enum class KeyHandling { handled, ignored };

// A pasted image was written to `path`; `fileName` is its last component.
using PastedImageAction = std::function<void(const QString& path, const QString& fileName)>;

KeyHandling handleChatInputKey(const QKeyEvent& event, ComposerController& controller,
                               const std::function<void()>& send,
                               const std::optional<FormattingShortcuts>& shortcuts,
                               const PastedImageAction& onPastedImage);

struct ClipboardImageFormat {
    QString mimeType;
    QString extension;
};
// PNG, JPEG, GIF, BMP, WebP: the order a paste tries them.
const QList<ClipboardImageFormat>& clipboardImageFormats();

struct PastedImage {
    QString path;
    QString fileName;
};
// Writes the first offered image type with bytes to "clipboard_<ms>.<ext>" in `folder`; none
// when no type yields bytes or the file cannot be written.
std::optional<PastedImage> pasteImageFromMime(const QMimeData& mime, const QString& folder, qint64 nowMs);
// Reads the system clipboard after the current key event has been handled and stages an image
// from it, when there is one, in the temporary folder.
void tryPasteImage(const PastedImageAction& onPastedImage);

// The clipboard format of an image file by its extension: JPEG, GIF, BMP, WebP, else PNG.
QString clipboardMimeTypeForPath(const QString& path);
// Puts the file's bytes on the clipboard in that one format; false when the file is missing or
// cannot be read.
bool copyImageToClipboard(const QString& path, QClipboard* clipboard = nullptr);

}  // namespace tarvex
