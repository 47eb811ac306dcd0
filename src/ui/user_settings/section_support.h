#pragma once
// What the section builders share: saving through a holder without waiting, and the column a
// section is laid out in.

#include <qcoro/qcorotask.h>
#include <QString>

#include "app/detached_task.h"
#include "tarvex/log_area.h"

namespace tarvex {

// A holder's setter started from a control: a failed save is the holder's business (it keeps
// its previous value); here it is only logged.
inline void applySetting(QCoro::Task<void> task) {
    startDetached(std::move(task), logs::app(u"Setting could not be saved: "));
}

}  // namespace tarvex
