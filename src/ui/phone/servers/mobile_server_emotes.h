#pragma once
// The phone's Emotes page of one server: the custom emotes as rows and, under a line, the
// server's stickers; members with Manage Emotes add and remove them. The counter and the add
// control stand in the page frame's header (`headerControls`).

#include <QWidget>
#include <cstdint>
#include <memory>

#include "app/providers/base/future_notifier.h"
#include "app/providers/media/emote_provider.h"

class QLabel;
class QVBoxLayout;

namespace tarvex {

class AppState;
class EmoteThumbs;
class KitIconView;
class TarvexPressable;

class MobileServerEmotes : public QWidget {
    Q_OBJECT
  public:
    MobileServerEmotes(AppState& state, const QString& serverId, QWidget* parent = nullptr);
    // The listed count over the limit and, for a manager, "Add emote" (inert at the limit).
    QWidget* headerControls() const { return _header; }

  private:
    void rebuild();
    QWidget* emoteRow(const wire::ServerEmote& emote, bool manage);

    AppState& _state;
    QString _serverId;
    EmoteThumbs* _thumbs;
    QWidget* _header;
    QLabel* _counter;
    TarvexPressable* _add;
    KitIconView* _addIcon;
    QVBoxLayout* _column;
    std::shared_ptr<FutureNotifier<std::uint32_t>> _mask;
    std::shared_ptr<ServerEmotesNotifier> _emoteSet;
};

}  // namespace tarvex
