#pragma once
// The GIF picker: the catalogue's trending GIFs and search (pages appended as the list nears its
// end, at most five), and the user's favourites and recently sent GIFs. A pick has the core fetch
// and store the GIF and hands the host a GIF token; the picker stays open.

#include <qcoro/qcorotask.h>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "tarvex/wire/records.h"

class QStackedWidget;

namespace tarvex {

class AppState;
class EmojiGridView;
class EmoteThumbs;
class PickerChip;
class PickerPopup;
class TarvexTextField;
struct GridCell;

QString gifToken(const QString& hash, int w, int h);

class GifPickerBody : public QWidget {
    Q_OBJECT
  public:
    enum class Tab { popular, favorites, recent };
    static constexpr int kSearchDelayMs = 250;
    static constexpr int kMaxPages = 5;

    GifPickerBody(AppState& state, std::optional<QString> serverId,
                  std::function<void(const QString&)> onSelected, QWidget* parent = nullptr);

    Tab tab() const { return _tab; }
    void selectTab(Tab tab);
    PickerChip* chip(Tab tab) const;
    EmojiGridView* grid() const { return _grid; }
    TarvexTextField* searchField() const { return _search; }
    // The text shown in place of results (a hint, an error), empty while there are results.
    QString notice() const;
    int pagesLoaded() const { return _page; }
    QCoro::Task<void> loadMore();
    QCoro::Task<void> pick(wire::GifItem item);

  private:
    bool networkView() const { return !_query.isEmpty() || _tab == Tab::popular; }
    void setQuery(const QString& query);
    QCoro::Task<void> runQuery();
    void applyFirstPage(const wire::GifPage& page);
    void refresh();
    QString rating();
    std::vector<wire::GifItem> shownItems() const;

    AppState& _state;
    std::optional<QString> _serverId;
    std::function<void(const QString&)> _onSelected;
    Tab _tab = Tab::popular;
    QString _query;
    quint64 _generation = 0;
    bool _loading = false;
    bool _loadingMore = false;
    std::optional<QString> _error;
    std::vector<wire::GifItem> _items;
    int _page = 1;
    bool _hasMore = false;
    QString _pickingId;
    TarvexTextField* _search = nullptr;
    EmojiGridView* _grid = nullptr;
    EmoteThumbs* _thumbs = nullptr;
    std::map<Tab, PickerChip*> _chips;
};

PickerPopup* showGifPicker(QPoint anchor, QWidget* context, AppState& state,
                           std::function<void(const QString&)> onSelected,
                           std::optional<QString> serverId = std::nullopt);

}  // namespace tarvex
