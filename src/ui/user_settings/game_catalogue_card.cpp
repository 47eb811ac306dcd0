#include "game_catalogue_card.h"

#include <QPointer>
#include <QUrl>
#include <stdexcept>

#include "bridge/api/storage.h"
#include "card_save.h"
#include "app/detached_task.h"
#include "app/providers/base/setting_writes.h"
#include "tarvex/log_area.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_text_field.h"

namespace tarvex {

bool acceptableGameCatalogueAddress(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return true;
    const QUrl url(trimmed, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
           !url.hasQuery() && !url.hasFragment() && url.userInfo().isEmpty();
}

GameCatalogueCard::GameCatalogueCard(QWidget* parent)
    : SettingsCard(QStringLiteral("Game Catalogue"), {}, parent) {
    add(settingsCaption(QStringLiteral("Game blocks of your showcase search this catalogue for games, their "
                                       "covers and details. Your device asks it directly; leave it empty "
                                       "to use none."),
                        11));
    _field = new TarvexTextField({.placeholder = QStringLiteral("https://games.example.org/api"),
                                  .onChanged = [this](const QString&) { sync(); },
                                  .dense = true});
    _field->setObjectName(QStringLiteral("gameCatalogueField"));
    _field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _save = new TarvexButton(QStringLiteral("Save"), TarvexButtonVariant::filled);
    _save->setObjectName(QStringLiteral("gameCatalogue:save"));
    _remove = new TarvexButton(QStringLiteral("Remove catalogue"), TarvexButtonVariant::ghost);
    _remove->setIcon(KitIcon::close);
    _remove->setCompact(true);
    _remove->setObjectName(QStringLiteral("gameCatalogue:remove"));
    add(settingsRow({_field, _save}));
    add(settingsRow({_remove, settingsStretch()}));
    sync();
    startDetached(load(), logs::app(u"The game catalogue address could not be read: "));
}

QCoro::Task<void> GameCatalogueCard::load() {
    QPointer<GameCatalogueCard> self(this);
    auto reading = api::loadSetting(std::string(kGameCatalogueSettingKey));
    const std::optional<std::string> stored = co_await reading;
    if (!self) co_return;
    self->_stored = QString::fromStdString(stored.value_or(std::string()));
    // What the user typed meanwhile is kept.
    if (self->_field->text().isEmpty()) self->_field->setText(self->_stored);
    self->sync();
}

void GameCatalogueCard::sync() {
    if (!_remove) return;  // still being built
    _remove->parentWidget()->setVisible(!_stored.isEmpty());
    const QString typed = _field->text().trimmed();
    if (_saving || typed == _stored)
        _save->setOnPress({});
    else
        _save->setOnPress([this, typed] { saveAddress(typed); });
    if (_saving) {
        _remove->setOnPress({});
    } else {
        _remove->setOnPress([this] {
            _field->setText(QString());
            saveAddress(QString());
        });
    }
}

void GameCatalogueCard::saveAddress(QString text) {
    if (_saving) return;
    const QString address = text.trimmed();
    startDetached(runCardSave(
        {.card = this,
         .setter = [address]() -> QCoro::Task<void> {
             if (!acceptableGameCatalogueAddress(address))
                 throw std::invalid_argument("not an https address");
             co_await saveSettingInOrder(kGameCatalogueSettingKey, address.toStdString());
         },
         .mark =
             [this](bool saving) {
                 _saving = saving;
                 sync();
             },
         .done =
             [this, address] {
                 _stored = address;
                 sync();
             },
         .info = address.isEmpty() ? QStringLiteral("Game blocks use no catalogue now")
                                   : QStringLiteral("Game blocks search this catalogue now"),
         .error = QStringLiteral("The catalogue address must be an https address without a query")}));
}

}  // namespace tarvex

#include "moc_game_catalogue_card.cpp"
