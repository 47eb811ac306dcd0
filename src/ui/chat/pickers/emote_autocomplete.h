#pragma once
// Shortcode completion in the composer: typing ":" and two or more letters, digits or "_" offers
// up to eight custom emotes (the server's first, then the user's) and Unicode emoji whose names
// hold the query; Enter or Tab takes the highlighted one, the arrows move, Escape closes. Each row
// leads with the emote's picture (read from the emote store) or the emoji.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "ui/chat/emote_composer_controller.h"

class QKeyEvent;

namespace tarvex {

class AppState;
class ChatComposer;
class EmoteLibrary;
class EmoteThumbs;
class EmojiCatalog;
class ComposerController;
enum class KeyHandling;

struct EmoteSuggestion {
    QString name;
    QString hash;   // custom emotes
    QString emoji;  // Unicode emoji
    bool operator==(const EmoteSuggestion&) const = default;
};

struct EmoteShortcodeScan {
    int queryStart = -1;
    QList<EmoteSuggestion> suggestions;
    bool operator==(const EmoteShortcodeScan&) const = default;
};

inline constexpr int kMaxEmoteSuggestions = 8;

std::optional<EmoteShortcodeScan> scanEmoteShortcode(int caret, const QList<ComposerEmote>& emotes,
                                                     const QString& text, const EmojiCatalog& catalog);
// Replaces the query with the suggestion (an emote token, or the emoji) and a space.
void acceptEmoteSuggestion(int queryStart, ComposerController& controller, const EmoteSuggestion& suggestion);

class EmoteAutocomplete : public QWidget {
    Q_OBJECT
  public:
    using EmoteGetter = std::function<QList<ComposerEmote>()>;

    // Shown above `composer` in its overlay; installs itself as the composer's key interceptor.
    // With `library` the rows draw the emotes' pictures (a missing one asked for in `serverId`).
    EmoteAutocomplete(ChatComposer* composer, EmoteGetter emotes, EmoteLibrary* library = nullptr,
                      std::optional<QString> serverId = std::nullopt);

    // The composer's emotes: the server's (in a channel) then the user's personal ones.
    static EmoteGetter emotesFor(AppState& state, const std::optional<QString>& serverId);

    void update();
    KeyHandling handleKey(const QKeyEvent& event);
    void dismiss();
    bool isShown() const { return !_suggestions.isEmpty(); }
    const QList<EmoteSuggestion>& suggestions() const { return _suggestions; }
    int highlighted() const { return _highlighted; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void accept(int index);
    void place();

    QPointer<ChatComposer> _composer;
    EmoteGetter _emotes;
    EmoteThumbs* _thumbs = nullptr;
    QList<EmoteSuggestion> _suggestions;
    int _highlighted = 0;
    int _queryStart = -1;
};

}  // namespace tarvex
