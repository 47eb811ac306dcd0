#pragma once
// Link previews for links the user sends, and the proxy through which the core looks them up.
// Both are readable at once and loaded by the start-up sequence.

#include "app/providers/base/preference_notifier.h"

namespace tarvex {

// Stored as "1"/"0": only "1" means on.
class LinkPreviewsEnabledNotifier : public SyncPreferenceNotifier<bool> {
  public:
    explicit LinkPreviewsEnabledNotifier(QObject* parent = nullptr)
        : SyncPreferenceNotifier<bool>("link_previews_enabled", true, parent) {}
    // Never fails; a missing or empty text keeps the value.
    QCoro::Task<void> loadCached();
    QCoro::Task<void> setEnabled(bool on);
};

// The empty text means no proxy. The core accepts only HTTPS addresses.
class EmbedProxyUrlNotifier : public SyncPreferenceNotifier<std::string> {
  public:
    explicit EmbedProxyUrlNotifier(QObject* parent = nullptr)
        : SyncPreferenceNotifier<std::string>("embed_proxy_url", std::string(), parent) {}
    // Never fails; a stored address the core refuses leaves the value.
    QCoro::Task<void> loadCached();
    // Fails with the core's refusal before anything is published or saved.
    QCoro::Task<void> setUrl(std::string url);
};

}  // namespace tarvex
