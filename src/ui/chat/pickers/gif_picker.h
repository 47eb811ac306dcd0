#pragma once
// The GIF picker: the catalogue's trending GIFs and search (pages appended as the list nears its
// end, at most five), and the user's favourites, their lists and the recently sent GIFs. A pick
// has the core fetch and store the GIF and hands the host a GIF token; the picker stays open.
// Cells show still pictures and play their small animated preview while the window has focus:
// every cell on screen with autoplay on, the hovered one with it off, none under reduce motion.

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "tarvex/wire/records.h"
#include "ui/components/tarvex_menu_entry.h"

class QBoxLayout;
class QStackedWidget;

namespace tarvex {

class AppState;
class EmojiGridView;
class EmoteThumbs;
class PickerChip;
class PickerPopup;
class TarvexButton;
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

    // The Favourites view's lists: none selected shows every favourite.
    std::optional<QString> selectedList() const { return _selectedList; }
    void selectList(std::optional<QString> id);
    // The name field over the favourites: a new list (none) or the list `id` renamed; a commit
    // creates (and selects) or renames, a cancel changes nothing; both close the field.
    void startListNaming(std::optional<QString> id);
    bool isNamingList() const { return _listEditing.has_value(); }
    void commitListName(const QString& text);
    void cancelListNaming();
    TarvexTextField* listNameField() const { return _listName; }
    // The menus of a GIF cell (as the shown view offers it) and of a list chip.
    QList<TarvexMenuEntry> cellMenu(const QString& gifId);
    QList<TarvexMenuEntry> listMenu(const QString& listId);
    // Whether a cell plays its animated preview now.
    bool plays(const QString& gifId) const;

  private:
    bool networkView() const { return !_query.isEmpty() || _tab == Tab::popular; }
    void setQuery(const QString& query);
    QCoro::Task<void> runQuery();
    void applyFirstPage(const wire::GifPage& page);
    void refresh();
    void rebuildListRow();
    QString rating();
    std::vector<wire::GifItem> shownItems() const;
    const wire::GifItem* shownItem(const QString& id) const;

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
    std::optional<QString> _selectedList;
    std::optional<QString> _listEditing;   // empty: a new list; else the id being renamed
    QHash<QString, wire::GifItem> _shown;  // the grid's items by id
    TarvexTextField* _search = nullptr;
    QWidget* _listRow = nullptr;
    QWidget* _listChipsBox = nullptr;
    QBoxLayout* _listChips = nullptr;
    QWidget* _listNameRow = nullptr;
    TarvexTextField* _listName = nullptr;
    TarvexButton* _listConfirm = nullptr;
    EmojiGridView* _grid = nullptr;
    EmoteThumbs* _thumbs = nullptr;
    std::map<Tab, PickerChip*> _chips;
};

PickerPopup* showGifPicker(QPoint anchor, QWidget* context, AppState& state,
                           std::function<void(const QString&)> onSelected,
                           std::optional<QString> serverId = std::nullopt);

}  // namespace tarvex
