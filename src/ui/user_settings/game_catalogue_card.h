#pragma once
// The "Game Catalogue" card of the network section: the address of the outside catalogue that the
// showcase's game blocks search (an https address; empty for none). It lives in the setting the
// core reads for every game search and details request.

#include <qcoro/qcorotask.h>

#include "settings_controls.h"

namespace tarvex {

class TarvexButton;
class TarvexTextField;

inline constexpr const char* kGameCatalogueSettingKey = "showcase_game_catalogue_url";

// Whether `text` (trimmed) may be saved as the catalogue address: empty, or an https address
// with a host and without a query or fragment.
bool acceptableGameCatalogueAddress(const QString& text);

class GameCatalogueCard : public SettingsCard {
    Q_OBJECT
  public:
    explicit GameCatalogueCard(QWidget* parent = nullptr);

  private:
    QCoro::Task<void> load();
    void sync();
    void saveAddress(QString text);

    QString _stored;
    bool _saving = false;
    TarvexTextField* _field = nullptr;
    TarvexButton* _save = nullptr;
    TarvexButton* _remove = nullptr;
};

}  // namespace tarvex
