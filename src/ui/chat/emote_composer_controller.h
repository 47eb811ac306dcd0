#pragma once
// The composer's text model that keeps emote, sticker and GIF tokens out of sight while the user
// writes: each one stands in the text as one private-use character (a placeholder, U+E000 to
// U+F8FF) that the field draws as the picture, and the tokens come back in `expandedText` when
// the message is sent. The desktop composer, the inline message editor and the phone page use it.

#include <QHash>
#include <QString>

#include "ui/chat/chat_media_frames.h"
#include "ui/chat/composer_controller.h"
#include "ui/chat/text/message_tokens.h"

class QObject;

namespace tarvex {

struct ComposerEmote {
    QString name;
    QString hash;
    bool operator==(const ComposerEmote&) const = default;
};

class EmoteComposerController : public ComposerController {
  public:
    static constexpr char16_t kFirstPlaceholder = 0xE000;
    static constexpr char16_t kLastPlaceholder = 0xF8FF;
    static constexpr double kEmoteSide = 22;  // logical pixels, times the window zoom
    static constexpr double kAssetHeight = 36;

    // Registers the picture drawing on the editor's document and repaints when pictures arrive.
    explicit EmoteComposerController(QPlainTextEdit* editor);
    ~EmoteComposerController() override;

    // The text with placeholders where the field shows pictures; offsets are the field's.
    ComposerValue value() const override;
    void setValue(const ComposerValue& value) override;
    QString displayTextFor(const QString& token) override;

    // A fresh placeholder on every call; empty once the private-use range is used up.
    QString placeholderFor(const QString& name, const QString& hash);
    QString placeholderForAsset(const QString& kind, const QString& hash, int w, int h);
    // Every emote and asset token of a stored text turned into placeholders (drafts, edits).
    QString displayTextOf(const QString& withTokens);
    // `text` with every known placeholder replaced by its token; unknown ones are dropped.
    QString expand(const QString& text) const;
    QString expandedText() const { return expand(value().text); }
    void setExpandedText(const QString& withTokens);
    // Empties the field and forgets every placeholder (after a send).
    void clear();

    // Whose emotes and assets the pictures are asked from.
    void setScope(EmoteScope scope);
    const EmoteScope& scope() const { return _scope; }

  private:
    QString allocate();
    static bool isPlaceholder(QChar c) {
        return c.unicode() >= kFirstPlaceholder && c.unicode() <= kLastPlaceholder;
    }

    QPlainTextEdit* _editor;
    QObject* _painter = nullptr;  // the viewport's scope setter, a child of the editor
    QHash<char16_t, ComposerEmote> _emotes;
    QHash<char16_t, AssetToken> _assets;
    char32_t _next = kFirstPlaceholder;
    EmoteScope _scope;
};

}  // namespace tarvex
