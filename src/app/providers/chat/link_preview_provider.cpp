/*
 * Two preferences with opposite orders: the switch is published and then saved, while a proxy
 * address goes to the core first and is published only once accepted.
 */
#include "app/providers/chat/link_preview_provider.h"

#include "bridge/api/network.h"

namespace tarvex {

QCoro::Task<void> LinkPreviewsEnabledNotifier::loadCached() {
    return loadStored([](const prefs::StoredText& text) {
        return prefs::isBlank(text) ? std::nullopt : std::optional<bool>(*text == "1");
    });
}

QCoro::Task<void> LinkPreviewsEnabledNotifier::setEnabled(bool on) {
    publish(on);
    return save(on ? "1" : "0");
}

QCoro::Task<void> EmbedProxyUrlNotifier::loadCached() {
    QPointer<EmbedProxyUrlNotifier> self(this);
    try {
        const prefs::StoredText text = co_await readStored();
        // With nothing stored, neither the core nor the value is touched.
        if (prefs::isBlank(text)) co_return;
        co_await api::setEmbedProxyUrl(std::optional<std::string>(*text));
        if (self) self->publish(*text);
    } catch (const std::exception&) {
    }
}

QCoro::Task<void> EmbedProxyUrlNotifier::setUrl(std::string url) {
    QPointer<EmbedProxyUrlNotifier> self(this);
    const std::string trimmedUrl = prefs::trimmed(url);
    std::optional<std::string> proxy;
    // Blank input reaches the core as no proxy, but is published and saved as the empty text;
    // copying keeps trimmedUrl usable after proxy is moved.
    if (!trimmedUrl.empty()) proxy = trimmedUrl;
    co_await api::setEmbedProxyUrl(std::move(proxy));
    if (!self) co_return;
    self->publish(trimmedUrl);
    co_await self->save(trimmedUrl);
}

}  // namespace tarvex
