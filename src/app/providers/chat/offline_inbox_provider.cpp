/*
 * Keeps the offline inbox switch and its retention in step with storage and the core, which takes
 * both in one call. The two notifiers point at each other, so a change to either sends the current
 * pair. Load the retention first: its load tells the core nothing, and apply sends whatever days
 * it holds then.
 */
#include "app/providers/chat/offline_inbox_provider.h"

#include "bridge/api/network.h"

namespace tarvex {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

}  // namespace

QCoro::Task<void> pushOfflineInbox(bool enabled, int retentionDays) {
    try {
        // Widened before multiplying; 7 days become 604800 seconds.
        co_await api::setOfflineInbox(enabled, std::int64_t(retentionDays) * kSecondsPerDay);
    } catch (const std::exception&) {
        // The node keeps its previous setting; the next change or start tells it again.
    }
}

QCoro::Task<void> OfflineInboxRetentionNotifier::load() {
    return loadStored([](const prefs::StoredText& text) -> std::optional<int> {
        const auto days = prefs::isBlank(text) ? std::nullopt : prefs::parseInteger(*text);
        // The range is checked on the parsed number before narrowing to int, so a stored "4" keeps
        // the current value.
        if (days && isAllowed(*days)) return int(*days);
        return std::nullopt;
    });
}

QCoro::Task<void> OfflineInboxRetentionNotifier::setDays(int days) {
    if (!isAllowed(days)) co_return;
    QPointer<OfflineInboxRetentionNotifier> self(this);
    publish(days);
    co_await save(prefs::integerText(days));
    // While the inbox is off the new days are just kept; apply sends them when it is switched on.
    if (self && self->_inbox && self->_inbox->state()) co_await pushOfflineInbox(true, days);
}

OfflineInboxNotifier::OfflineInboxNotifier(OfflineInboxRetentionNotifier& retention, QObject* parent)
    : SyncPreferenceNotifier<bool>("offline_inbox_enabled", true, parent), _retention(&retention) {
    retention._inbox = this;
}

QCoro::Task<void> OfflineInboxNotifier::apply() {
    // The default stands in once the retention notifier is destroyed.
    const int days = _retention ? _retention->state() : OfflineInboxRetentionNotifier::kDefaultDays;
    co_await pushOfflineInbox(state(), days);
}

QCoro::Task<void> OfflineInboxNotifier::load() {
    QPointer<OfflineInboxNotifier> self(this);
    try {
        const prefs::StoredText text = co_await readStored();
        if (!self) co_return;
        if (!prefs::isBlank(text)) self->publish(*text == "true");
        if (self->state()) co_await self->apply();
    } catch (const std::exception&) {
    }
}

QCoro::Task<void> OfflineInboxNotifier::setEnabled(bool on) {
    QPointer<OfflineInboxNotifier> self(this);
    publish(on);
    co_await save(prefs::switchText(on));
    if (self) co_await self->apply();
}

}  // namespace tarvex
