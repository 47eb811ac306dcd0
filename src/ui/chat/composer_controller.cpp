#include "composer_controller.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <algorithm>

namespace tarvex {

namespace {

ComposerValue clamped(const ComposerValue& value) {
    ComposerValue v = value;
    const int length = static_cast<int>(v.text.size());
    v.selectionStart = std::clamp(v.selectionStart, 0, length);
    v.selectionEnd = std::clamp(v.selectionEnd, 0, length);
    if (v.selectionStart > v.selectionEnd) std::swap(v.selectionStart, v.selectionEnd);
    return v;
}

}  // namespace

ComposerValue PlainTextComposerController::value() const {
    const QTextCursor cursor = _editor->textCursor();
    return {_editor->toPlainText(), cursor.selectionStart(), cursor.selectionEnd()};
}

void PlainTextComposerController::setValue(const ComposerValue& value) {
    const ComposerValue v = clamped(value);
    if (_editor->toPlainText() != v.text) _editor->setPlainText(v.text);
    QTextCursor cursor = _editor->textCursor();
    cursor.setPosition(v.selectionStart);
    cursor.setPosition(v.selectionEnd, QTextCursor::KeepAnchor);
    _editor->setTextCursor(cursor);
}

ComposerValue wrapSelection(const ComposerValue& value, const QString& opening, const QString& closing) {
    const ComposerValue v = clamped(value);
    const int s = v.selectionStart;
    const int e = v.selectionEnd;
    const QString selected = v.text.mid(s, e - s);
    ComposerValue out;
    out.text = v.text.left(s) + opening + selected + closing + v.text.mid(e);
    out.selectionStart = s + static_cast<int>(opening.size());
    out.selectionEnd = out.selectionStart + (e - s);
    return out;
}

ComposerValue replaceSelection(const ComposerValue& value, const QString& text) {
    const ComposerValue v = clamped(value);
    ComposerValue out;
    out.text = v.text.left(v.selectionStart) + text + v.text.mid(v.selectionEnd);
    out.selectionStart = out.selectionEnd = v.selectionStart + static_cast<int>(text.size());
    return out;
}

}  // namespace tarvex
