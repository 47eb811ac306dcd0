#pragma once
// The composer's text with its selection, and the one interface the key rules edit it through,
// so that the rules do not depend on which text widget the composer uses.

#include <QString>

class QPlainTextEdit;

namespace tarvex {

// Offsets in UTF-16 units; start <= end, equal offsets are a caret.
struct ComposerValue {
    QString text;
    int selectionStart = 0;
    int selectionEnd = 0;
    bool operator==(const ComposerValue&) const = default;
};

class ComposerController {
  public:
    virtual ~ComposerController() = default;
    virtual ComposerValue value() const = 0;
    // Replaces text and selection in one step.
    virtual void setValue(const ComposerValue& value) = 0;
    // What the field holds for a picker's result (an emote, sticker or GIF token, or an emoji).
    virtual QString displayTextFor(const QString& token) { return token; }
};

// A composer over a plain multi-line editor.
class PlainTextComposerController : public ComposerController {
  public:
    explicit PlainTextComposerController(QPlainTextEdit* editor) : _editor(editor) {}
    ComposerValue value() const override;
    void setValue(const ComposerValue& value) override;

  private:
    QPlainTextEdit* _editor;
};

// Replaces the selection with `opening` + selection + `closing` and selects the same text again;
// a caret ends up between the two markers.
ComposerValue wrapSelection(const ComposerValue& value, const QString& opening, const QString& closing);
// Replaces the selection (or inserts at the caret) with `text`, caret after it.
ComposerValue replaceSelection(const ComposerValue& value, const QString& text);

}  // namespace tarvex
