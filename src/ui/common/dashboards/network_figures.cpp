/*
 * Derives the device counts, the stored message count and the relay meter's options from the
 * providers and the store, so that the views which show them need no rules of their own.
 */
#include "ui/common/dashboards/network_figures.h"

#include <QDateTime>
#include "app/providers/app_state.h"
#include "app/providers/network/relay_bandwidth_notifier.h"
#include "app/providers/people/people_holders.h"
#include "bridge/api/storage.h"
#include "theme/tarvex_theme.h"
#include "ui/common/frame/shell_glyph.h"

namespace tarvex {

QString devicesCountText(int online, int total) {
    if (total <= 1) return QStringLiteral("1");
    return QStringLiteral("%1 / %2 online").arg(online).arg(total);
}

QCoro::Task<quint32> storedDmMessageCount() {
    try {
        auto counting = api::countAllDmMessages();
        co_return co_await counting;
    } catch (const std::exception&) {
    }
    co_return quint32{0};
}

OwnDeviceCounts ownDeviceCounts(AppState& state) {
    const QString own = state.identityProvider().state().ownId();
    OwnDeviceCounts counts;
    for (const auto& [device, identity] : deviceLinkProvider(state).state().deviceToIdentity) {
        // The counts already start at 1 for this device, so the entry equal to the own id is
        // skipped to avoid counting it twice. With two further linked devices, one of them among
        // the peers, the result is online 2 and total 3, shown as "2 / 3 online".
        if (identity != own || device == own) continue;
        ++counts.total;
        if (state.peersProvider().state().count(device)) ++counts.online;
    }
    return counts;
}

std::optional<DailyUsageMeter::Options> relayBudgetMeterOptions(const RelayBandwidth& b,
                                                                const TarvexTheme& theme) {
    if (b.limitBytes < 1 || b.usedBytes <= 0) return std::nullopt;
    DailyUsageMeter::Options options{
        .icon = ShellGlyph::traffic,
        .label = QStringLiteral("Daily relay data"),
        .usageText = b.usageLabel(),
        .fraction = b.usagePercent(),
        .countdownColor = b.limited ? theme.danger : theme.textMuted,
        .info =
            QStringLiteral("Relay traffic for your connection today: uploads and downloads (files, images, "
                           "sync). Shared by every device on your network (counted per IP). Direct P2P "
                           "transfers don't count.")};
    // A reset time that has passed is left out, since the countdown would otherwise read "In
    // progress now" for it.
    if (b.resetsAt && *b.resetsAt > QDateTime::currentDateTimeUtc()) options.resetsAt = b.resetsAt;
    return options;
}

}  // namespace tarvex
