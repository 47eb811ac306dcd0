#pragma once
// The figures of the own devices and the relay that the desktop's network column and the phone's
// settings tab both show.

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include "ui/common/dashboards/status_views.h"

namespace tarvex {

class AppState;
struct RelayBandwidth;
struct TarvexTheme;

// The dashboard's Devices count: "1" for a single device, else "2 / 3 online".
QString devicesCountText(int online, int total);
// The direct messages the store holds; 0 when it cannot count them.
QCoro::Task<quint32> storedDmMessageCount();
// The own identity's devices: this one (always online) and every device the links give it.
struct OwnDeviceCounts {
    int online = 1;
    int total = 1;
};
OwnDeviceCounts ownDeviceCounts(AppState& state);
// The "Daily relay data" meter of a budget: none without a limit or before anything is used; its
// countdown only while the reset lies ahead.
std::optional<DailyUsageMeter::Options> relayBudgetMeterOptions(const RelayBandwidth& budget,
                                                                const TarvexTheme& theme);

}  // namespace tarvex
