/*
 * Routes a composer key press to sending, a line break, a formatting marker or an image paste, and
 * moves images between the clipboard and files. Text edits build a new value from the controller's
 * current one and set it back. An image paste runs later from the event loop: it reads the
 * clipboard, writes the first usable image to the temporary folder and hands path and name to the
 * callback. Copying goes the other way, offering a file's bytes under a type chosen from its
 * extension.
 */
#include "chat_input_keys.h"

#include <QClipboard>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QTimer>

#include "composer_controller.h"

namespace tarvex {

namespace {

// Without Shift the key counts as handled even when no send callback is set.
KeyHandling handleEnterKey(bool shift, ComposerController& controller, const std::function<void()>& send) {
    if (!shift) {
        if (send) send();
        return KeyHandling::handled;
    }
    controller.setValue(replaceSelection(controller.value(), QStringLiteral("\n")));
    return KeyHandling::handled;
}

// The first binding in formatShortcutOrder() that matches wins, so two formats bound to one key
// apply only the earlier one's marker.
KeyHandling handleFormattingKey(const QKeyEvent& event, const KeyboardState& state,
                                ComposerController& controller, const FormattingShortcuts& shortcuts) {
    const int key = bindingKeyOf(event);
    for (const FormatShortcut shortcut : formatShortcutOrder()) {
        if (!shortcuts.binding(shortcut).matchesEvent(key, state)) continue;
        const QString marker = formatMarker(shortcut);
        controller.setValue(wrapSelection(controller.value(), marker, marker));
        return KeyHandling::handled;
    }
    return KeyHandling::ignored;
}

}  // namespace

KeyHandling handleChatInputKey(const QKeyEvent& event, ComposerController& controller,
                               const std::function<void()>& send,
                               const std::optional<FormattingShortcuts>& shortcuts,
                               const PastedImageAction& onPastedImage) {
    // Qt reports key repeats as further presses.
    if (event.type() != QEvent::KeyPress) return KeyHandling::ignored;
    const KeyboardState state = KeyboardState::fromEvent(event);
    // Windows reports AltGr as Ctrl+Alt, so Alt is excluded to keep AltGr+V from counting as a
    // paste. Ctrl+Enter does not send either; it goes on to the formatting shortcuts.
    const bool ctrlOnly = state.ctrl && !state.alt;
    // Key_Return is the main Enter key; Key_Enter is the keypad's.
    if (event.key() == Qt::Key_Return && !ctrlOnly) return handleEnterKey(state.shift, controller, send);
    if (event.key() == Qt::Key_V && ctrlOnly && !state.shift) {
        // Ignored on purpose: the field's own paste of text runs as well.
        tryPasteImage(onPastedImage);
        return KeyHandling::ignored;
    }
    return handleFormattingKey(event, state, controller, shortcuts.value_or(FormattingShortcuts::defaults()));
}

const QList<ClipboardImageFormat>& clipboardImageFormats() {
    static const QList<ClipboardImageFormat> kFormats{
        {QStringLiteral("image/png"), QStringLiteral("png")},
        {QStringLiteral("image/jpeg"), QStringLiteral("jpg")},
        {QStringLiteral("image/gif"), QStringLiteral("gif")},
        {QStringLiteral("image/bmp"), QStringLiteral("bmp")},
        {QStringLiteral("image/webp"), QStringLiteral("webp")},
    };
    return kFormats;
}

std::optional<PastedImage> pasteImageFromMime(const QMimeData& mime, const QString& folder, qint64 nowMs) {
    for (const ClipboardImageFormat& format : clipboardImageFormats()) {
        if (!mime.hasFormat(format.mimeType)) continue;
        const QByteArray bytes = mime.data(format.mimeType);
        // A type that is offered but yields no bytes is passed over, so an empty PNG still lets
        // the JPEG be tried.
        if (bytes.isEmpty()) continue;
        // Two pastes within one millisecond must not overwrite each other's file.
        for (qint64 stamp = nowMs; stamp < nowMs + 1000; ++stamp) {
            const QString fileName = QStringLiteral("clipboard_%1.%2").arg(stamp).arg(format.extension);
            const QString path = QDir(folder).filePath(fileName);
            QFile file(path);
            // NewOnly makes opening fail when the file exists, so checking and creating are one
            // step. With nowMs 5000 and clipboard_5000.png taken, the next try is
            // clipboard_5001.png, up to 5999. A failure with no file at the path is a real error
            // and ends the paste.
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                if (QFileInfo::exists(path)) continue;
                qWarning().noquote() << "[Composer] cannot write pasted image:" << file.errorString();
                return std::nullopt;
            }
            // A short write or a failed flush (a full disk, say) discards the partial file instead
            // of handing it to the composer.
            if (file.write(bytes) != bytes.size() || !file.flush()) {
                qWarning().noquote() << "[Composer] cannot write pasted image:" << file.errorString();
                file.close();
                file.remove();
                return std::nullopt;
            }
            return PastedImage{path, fileName};
        }
        // Reached when all 1000 names are taken; the remaining formats are not tried.
        return std::nullopt;
    }
    return std::nullopt;
}

void tryPasteImage(const PastedImageAction& onPastedImage) {
    // The lambda holds its own copy of the callback, because the caller's reference may be gone
    // when the timer fires.
    QTimer::singleShot(0, qApp, [onPastedImage] {
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        if (!mime) return;
        const auto pasted = pasteImageFromMime(*mime, QDir::tempPath(), QDateTime::currentMSecsSinceEpoch());
        if (pasted && onPastedImage) onPastedImage(pasted->path, pasted->fileName);
    });
}

QString clipboardMimeTypeForPath(const QString& path) {
    // Only the text after the last dot counts, in any case: "a.b.JPG" gives "jpg". A path without
    // a dot falls through to PNG.
    const qsizetype dot = path.lastIndexOf(u'.');
    const QString ext = dot < 0 ? QString() : path.mid(dot + 1).toLower();
    if (ext == u"jpg" || ext == u"jpeg") return QStringLiteral("image/jpeg");
    if (ext == u"gif") return QStringLiteral("image/gif");
    if (ext == u"bmp") return QStringLiteral("image/bmp");
    if (ext == u"webp") return QStringLiteral("image/webp");
    return QStringLiteral("image/png");
}

bool copyImageToClipboard(const QString& path, QClipboard* clipboard) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got even after an error, so only error() keeps a partly read
    // image off the clipboard.
    if (file.error() != QFileDevice::NoError) return false;
    // Created after the last early return, since setMimeData() takes ownership and a failure
    // before it would leak the object.
    auto* mime = new QMimeData;
    mime->setData(clipboardMimeTypeForPath(path), bytes);
    (clipboard ? clipboard : QGuiApplication::clipboard())->setMimeData(mime);
    return true;
}

}  // namespace tarvex
