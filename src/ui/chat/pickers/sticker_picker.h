#pragma once
// The sticker picker: the current server's stickers, the user's own ("Mine", in packs, with
// upload, pack files and the pack menu), the catalogue's stickers and the recently sent ones. A
// pick hands the host a sticker token and leaves the picker open for the next one.

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "tarvex/wire/records.h"

class QStackedWidget;
class QHBoxLayout;

namespace tarvex {

class AppState;
class EdgeScrollRow;
class EmojiGridView;
class EmoteThumbs;
class PickerChip;
class PickerPopup;
class TarvexTextField;
struct GridCell;

// The file a pack is written to: characters outside A-Z, a-z, 0-9, space, "_" and "-" become "_".
QString stickerPackFileName(const QString& pack);
// What an import added, as its toast says it.
QString stickerImportSummary(const wire::StickerPackImportResult& result);
QString stickerToken(const QString& hash, int w, int h);

class StickerPickerBody : public QWidget {
    Q_OBJECT
  public:
    enum class Tab { mine, server, klipy, recent };
    using ShareFile = std::function<void(const QString& path, const QString& name)>;
    static constexpr int kSearchDelayMs = 250;

    StickerPickerBody(AppState& state, std::optional<QString> serverId,
                      std::function<void(const QString&)> onSelected, ShareFile onShareFile,
                      QWidget* parent = nullptr);

    Tab tab() const { return _tab; }
    void selectTab(Tab tab);
    PickerChip* chip(Tab tab) const;
    EmojiGridView* grid(Tab tab) const;
    TarvexTextField* searchField() const { return _search; }
    std::optional<QString> selectedPack() const { return _selectedPack; }
    void selectPack(std::optional<QString> pack);
    // The packs shown as chips: those of the stickers and the declared ones, the empty pack first.
    QStringList visiblePacks() const;

    QCoro::Task<void> uploadOwnSticker();
    QCoro::Task<void> importPack();
    QCoro::Task<void> exportPack(QString pack);
    QCoro::Task<void> sharePackToChat(QString pack);
    QCoro::Task<void> deletePack(QString pack);
    // Creates (no old name) or renames a pack from the naming field.
    QCoro::Task<void> submitPackName(std::optional<QString> oldName, QString name);

  private:
    void setQuery(const QString& query);
    void refresh();
    void refreshMine();
    void refreshServer();
    void refreshRecent();
    void refreshKlipy();
    void rebuildPackRow();
    void pick(const GridCell& cell);
    QCoro::Task<void> pickCatalogue(wire::GifItem item);
    QCoro::Task<void> runQuery();
    QCoro::Task<void> saveCatalogueSticker(wire::GifItem item);
    QCoro::Task<void> addTo(QString pack, QString hash);
    QCoro::Task<void> removeFrom(QString pack, QString hash);
    QCoro::Task<void> deleteEverywhere(QString hash);
    void emitSticker(const QString& hash, int w, int h);
    void toast(const QString& text, bool error = true);
    void reloadPersonal();
    void startNaming(std::optional<QString> renaming);
    QString rating();

    AppState& _state;
    std::optional<QString> _serverId;
    std::function<void(const QString&)> _onSelected;
    ShareFile _onShareFile;
    Tab _tab = Tab::mine;
    QString _query;
    quint64 _querySerial = 0;
    bool _loading = false;
    std::optional<QString> _error;
    std::vector<wire::GifItem> _results;
    QString _busyId;
    std::optional<QString> _selectedPack;
    TarvexTextField* _search = nullptr;
    QStackedWidget* _stack = nullptr;
    EmoteThumbs* _thumbs = nullptr;
    std::map<Tab, PickerChip*> _chips;
    std::map<Tab, EmojiGridView*> _grids;
    QWidget* _packRow = nullptr;
    QHBoxLayout* _packChips = nullptr;
    TarvexTextField* _packName = nullptr;
    std::optional<std::optional<QString>> _naming;  // set while naming: none for a new pack
    QWidget* _mineButtons = nullptr;
    QWidget* _klipyCaption = nullptr;
};

// Opens the picker beside `anchor`; picks reach `onSelected` while it stays open. Sharing a pack
// closes it first.
PickerPopup* showStickerPicker(QPoint anchor, QWidget* context, AppState& state,
                               std::function<void(const QString&)> onSelected,
                               StickerPickerBody::ShareFile onShareFile,
                               std::optional<QString> serverId = std::nullopt);

}  // namespace tarvex
