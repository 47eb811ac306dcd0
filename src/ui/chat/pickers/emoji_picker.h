#pragma once
// The emoji picker: a search field, the tabs Emoji (the Unicode catalogue with "Recently used"),
// Server (the current server's emotes), Mine (the user's personal emotes, with upload) and FFZ
// (the outside emote catalogue, imported as a personal emote on a tap). A pick yields one text:
// an emoji, or a custom emote token.

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "tarvex/wire/records.h"

class QStackedWidget;

namespace tarvex {

class AppState;
class EmojiGridView;
class EmoteThumbs;
class PickerChip;
class PickerPopup;
class TarvexTextField;

class EmojiPickerBody : public QWidget {
    Q_OBJECT
  public:
    enum class Tab { emoji, server, mine, ffz };
    static constexpr int kFfzDelayMs = 350;

    EmojiPickerBody(AppState& state, std::optional<QString> serverId,
                    std::function<void(const QString&)> onSelect, QWidget* parent = nullptr);

    Tab tab() const { return _tab; }
    void setTab(Tab tab);
    QString query() const { return _query; }
    QStringList recents() const { return _recents; }
    TarvexTextField* searchField() const { return _search; }
    EmojiGridView* grid(Tab tab) const;
    PickerChip* chip(Tab tab) const;
    // The text shown in place of the FFZ grid (a hint, an error), empty while results show.
    QString ffzNotice() const;
    bool isFfzLoading() const { return _ffzLoading; }

    // Records the text as the newest recent and hands it to the selection callback.
    void select(const QString& text);
    void removeRecent(const QString& text);
    QCoro::Task<void> uploadPersonalEmote();

  private:
    void setQuery(const QString& query);
    void refreshEmoji();
    void refreshServer();
    void refreshMine();
    void refreshFfz();
    void pickEmote(const QString& name, const QString& hash);
    QCoro::Task<void> removePersonalEmote(QString name);
    QCoro::Task<void> runFfzSearch();
    QCoro::Task<void> importFfz(wire::FfzEmote emote);

    AppState& _state;
    std::optional<QString> _serverId;
    std::function<void(const QString&)> _onSelect;
    Tab _tab = Tab::emoji;
    QString _query;
    QStringList _recents;
    TarvexTextField* _search = nullptr;
    QStackedWidget* _stack = nullptr;
    EmoteThumbs* _thumbs = nullptr;
    std::map<Tab, PickerChip*> _chips;
    std::map<Tab, EmojiGridView*> _grids;
    std::vector<wire::FfzEmote> _ffzResults;
    bool _ffzHasResults = false;
    bool _ffzLoading = false;
    std::optional<QString> _ffzError;
    quint64 _ffzGeneration = 0;
};

// Opens the picker beside `anchor` (overlay coordinates of `context`'s overlay); the first pick
// closes it and reaches `onSelect`, later taps during the closing reach nothing.
PickerPopup* showEmojiPicker(QPoint anchor, QWidget* context, AppState& state,
                             std::function<void(const QString&)> onSelect,
                             std::optional<QString> serverId = std::nullopt);

}  // namespace tarvex
