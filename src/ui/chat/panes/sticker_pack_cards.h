#pragma once
// The sticker pack cards of one pane, by file id: each card's pack is read by the core once its
// file is complete (again whenever the file's path changes), and the card's button fetches the
// file or imports the pack into the user's stickers, after which the personal sticker list
// reloads and a toast sums up what the import did. A failed read shows on the card; a failed
// import is an error toast and leaves the card ready for another try.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <optional>

#include "ui/chat/attachment_view.h"

class QWidget;

namespace tarvex {

class AppState;

class StickerPackCards : public QObject {
    Q_OBJECT
  public:
    // Toasts show over `toastHost`'s window.
    StickerPackCards(AppState& app, QWidget* toastHost, QObject* parent = nullptr);

    // Puts the card's state into `view` (a sticker pack's) and sizes it; a path not read yet
    // schedules its reading.
    void decorate(AttachmentView& view);
    // A tap at `at` in card coordinates, or on the button when none; `download` fetches the file.
    void tap(const AttachmentView& view, std::optional<QPointF> at, const std::function<void()>& download);
    // Imports the pack at `path` for the card of `fileId`.
    QCoro::Task<void> add(QString fileId, QString path);
    const StickerPackCardState* card(const QString& fileId) const;

  signals:
    // A card's look (and maybe its height) changed.
    void changed();

  private:
    struct Card {
        StickerPackCardState state;
        QString readPath;  // the path last given to the reading
    };
    QCoro::Task<void> loadPreview(QString fileId, QString path);

    AppState& _app;
    QPointer<QWidget> _toastHost;
    std::map<QString, Card> _cards;
};

}  // namespace tarvex
