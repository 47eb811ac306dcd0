/*
 * Runs one save as a coroutine that holds its CardSave by value, so the callbacks stay alive while
 * the setter is awaited.
 */
#include "card_save.h"

#include <QDebug>
#include <QPointer>
#include <QWidget>

#include "ui/components/tarvex_toast.h"
#include "tarvex/log_area.h"

namespace tarvex {

QCoro::Task<void> runCardSave(CardSave save) {
    QPointer<QWidget> card(save.card);
    save.mark(true);
    bool saved = false;
    try {
        auto saving = save.setter();
        co_await saving;
        saved = true;
    } catch (const std::exception& e) {
        logs::app.warning() << "Setting refused: " + QString::fromUtf8(e.what());
    }
    // done and mark may reach into the card, so neither runs once it is gone.
    if (!card) co_return;
    if (saved) {
        if (save.done) save.done();
        if (!save.info.isEmpty()) TarvexToast::show(card, save.info, TarvexToastType::info);
    } else {
        TarvexToast::show(card, save.error, TarvexToastType::error);
    }
    save.mark(false);
}

}  // namespace tarvex
