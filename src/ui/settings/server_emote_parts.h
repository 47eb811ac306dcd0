#pragma once
// What the desktop's Emotes tab and the phone's Emotes page share: the limit and who may manage,
// the texts, the add and remove steps (each reads the set again from the core a moment after it
// ends), an emote's or a sticker's picture, and the stickers section under the emotes.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

#include "app/providers/base/future_notifier.h"
#include "app/providers/media/sticker_provider.h"
#include "tarvex/wire/records.h"

class QVBoxLayout;

namespace tarvex {

class AppState;
class EmoteThumbs;

constexpr int kServerEmoteLimit = 50;

// Manage Emotes in the user's permission mask (0 while it loads or failed).
bool mayManageEmotes(std::uint32_t mask);
// The add control works while fewer than the limit are listed.
bool mayAddEmote(int listed);
QString emotesCaption();
QString emotesEmptyText(bool manage);

// Picks and names an image, stores it as the server's emote and reads the set again; "Failed: "
// and the core's text in a toast over `context` when it fails.
QCoro::Task<void> addServerEmoteFlow(QPointer<QWidget> context, AppState* state, QString serverId);
QCoro::Task<void> removeServerEmoteFlow(QPointer<QWidget> context, AppState* state, QString serverId,
                                        QString name);

// An emote's or a sticker's picture by its hash, fitted into a square and centred; empty while
// the picture is read or fetched from the other members.
class ServerAssetPicture : public QWidget {
  public:
    ServerAssetPicture(EmoteThumbs* thumbs, const QString& hash, int side, QWidget* parent = nullptr);
    bool hasPicture() const;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    EmoteThumbs* _thumbs;
    QString _hash;
};

// The server's stickers: a heading with the count and the limit, the caption, and a row per
// sticker; with Manage Emotes "Add sticker" and a remove control per row. Follows the sticker set
// and the permission mask.
class ServerStickersSection : public QWidget {
  public:
    ServerStickersSection(AppState& state, const QString& serverId, EmoteThumbs* thumbs,
                          QWidget* parent = nullptr);

  private:
    void rebuild();
    QCoro::Task<void> addSticker();
    QCoro::Task<void> removeSticker(QString hash);
    QCoro::Task<void> markStale();

    AppState& _state;
    QString _serverId;
    EmoteThumbs* _thumbs;
    QVBoxLayout* _column;
    std::shared_ptr<FutureNotifier<std::uint32_t>> _mask;
    std::shared_ptr<ServerStickersNotifier> _stickerSet;
    int _stickerLimit = 50;
};

}  // namespace tarvex
