#pragma once
// Where message bodies get the pictures of custom emotes, stickers and GIFs they name by hash.
// The application installs one provider; without one (or while a picture is missing) the bodies
// draw their placeholders. The provider announces `changed` when a picture arrived or an animated
// one moved to its next frame, and the message lists repaint.

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <functional>

namespace tarvex {

// Whom a conversation asks for the pictures it misses: a channel its server (whose emotes and
// assets it shows), a direct conversation its peer. Empty parts are not sent.
struct EmoteScope {
    QString serverId;
    QString peerHint;
    bool operator==(const EmoteScope&) const = default;
};

// What a picture is shown as: "e" an emote, "s" a sticker, "g" a GIF.
struct ChatMediaRequest {
    QString hash;
    QString kind;
    QSize devicePixels;  // the box the picture is drawn in
    EmoteScope scope;    // of the conversation it is drawn in
};

class ChatMediaFrames : public QObject {
    Q_OBJECT
  public:
    using Provider = std::function<QImage(const ChatMediaRequest&)>;

    static ChatMediaFrames& instance();

    void setProvider(Provider provider) { _provider = std::move(provider); }
    // The frame to draw now, or a null image while there is none.
    QImage frame(const ChatMediaRequest& request) const { return _provider ? _provider(request) : QImage(); }

    // The scope of the conversation being painted, handed to the provider with each request.
    void setPaintScope(const EmoteScope& scope) { _paintScope = scope; }
    const EmoteScope& paintScope() const { return _paintScope; }

    void announceChanged() { emit changed(); }

  signals:
    void changed();

  private:
    Provider _provider;
    EmoteScope _paintScope;
};

}  // namespace tarvex
