#pragma once
// The steps every save of a settings card runs: mark the value as being saved, await the
// holder's setter, then, while the card is still shown, run `done` and show the info toast on
// success or the error toast on a refusal (never the holder's own text), and clear the mark.

#include <qcoro/qcorotask.h>

#include <QString>
#include <functional>

class QWidget;

namespace tarvex {

struct CardSave {
    QWidget* card = nullptr;
    std::function<QCoro::Task<void>()> setter;
    std::function<void(bool saving)> mark;
    std::function<void()> done;  // after a success; may be empty
    QString info;                // empty shows no toast
    QString error;
};

QCoro::Task<void> runCardSave(CardSave save);

}  // namespace tarvex
