/*
 * Keeps the size limit for automatic downloads and the on/off overrides per conversation, and
 * hands both to the core as one configuration. Each of the two notifiers stores its own value
 * first, then fetches the other's and pushes the pair, because the core takes both in a single
 * call. The functions at the end combine the same two values into the limit that holds for one
 * conversation, where 0 means no automatic download.
 */
#include "app/providers/media/auto_download_provider.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "bridge/api/network.h"

namespace tarvex {

AutoDownloadThresholdNotifier::AutoDownloadThresholdNotifier(QObject* parent)
    : AsyncPreferenceNotifier<long long>(
          "auto_download_threshold_mb",
          [](const prefs::StoredText& text) {
              // Zero is accepted as a value of its own. Blank or unreadable text, a negative
              // number and one between zero and the minimum all load as the default.
              const auto parsed = prefs::isBlank(text) ? std::nullopt : prefs::parseInteger(*text);
              return parsed && (*parsed == 0 || *parsed >= kMinimumMb) ? *parsed : kDefaultMb;
          },
          parent) {}

// Zero and below must be caught before the clamp, which would otherwise raise "off" to the
// minimum. A small positive number is raised to the minimum here, while the same number found in
// the store loads as the default.
long long AutoDownloadThresholdNotifier::normalise(long long megabytes) {
    if (megabytes <= 0) return 0;
    return std::clamp(megabytes, kMinimumMb, kMaximumMb);
}

QCoro::Task<void> AutoDownloadThresholdNotifier::setThreshold(long long megabytes) {
    QPointer<AutoDownloadThresholdNotifier> self(this);
    const long long threshold = normalise(megabytes);
    // If storing throws, the coroutine ends here and the core is not told, so it never gets a
    // limit that failed to save.
    co_await store(threshold, prefs::integerText(threshold));
    if (!self) co_return;
    AutoDownloadOverrides overrides;
    if (QPointer<AutoDownloadOverridesNotifier> other = self->_overrides) {
        try {
            // Waits for the other notifier's value. If that read fails, the push goes ahead with
            // no overrides.
            overrides = co_await other->first();
        } catch (const std::exception&) {
        }
    }
    co_await pushAutoDownloadConfig(std::move(overrides), threshold);
}

AutoDownloadOverridesNotifier::AutoDownloadOverridesNotifier(QObject* parent)
    : AsyncPreferenceNotifier<AutoDownloadOverrides>("auto_download_overrides", parse, parent) {}

AutoDownloadOverrides AutoDownloadOverridesNotifier::parse(const prefs::StoredText& text) {
    AutoDownloadOverrides overrides;
    if (prefs::isBlank(text)) return overrides;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(*text));
    if (!document.isObject()) return overrides;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Only a JSON true switches a conversation on. Any other value, such as 1 or "true", still
        // makes an entry, and it counts as off.
        overrides[it.key().toStdString()] = it.value().isBool() && it.value().toBool();
    }
    return overrides;
}

std::string AutoDownloadOverridesNotifier::toJson(const AutoDownloadOverrides& overrides) {
    QJsonObject object;
    for (const auto& [key, on] : overrides) object.insert(QString::fromStdString(key), on);
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

QCoro::Task<void> AutoDownloadOverridesNotifier::setOverride(std::string conversationKey,
                                                             std::optional<bool> value) {
    QPointer<AutoDownloadOverridesNotifier> self(this);
    AutoDownloadOverrides overrides = state().value.value_or(AutoDownloadOverrides{});
    // No value removes the entry, so the conversation follows the general limit again; false stays
    // as an entry that switches it off.
    if (value)
        overrides[conversationKey] = *value;
    else
        overrides.erase(conversationKey);
    std::string text = toJson(overrides);
    co_await store(overrides, std::move(text));
    if (!self) co_return;
    long long threshold = AutoDownloadThresholdNotifier::kDefaultMb;
    if (QPointer<AutoDownloadThresholdNotifier> other = self->_threshold) {
        try {
            threshold = co_await other->first();
        } catch (const std::exception&) {
        }
    }
    co_await pushAutoDownloadConfig(std::move(overrides), threshold);
}

QCoro::Task<void> pushAutoDownloadConfig(AutoDownloadOverrides overrides, long long thresholdMb) {
    try {
        // The clamp comes before the narrowing: 4294967296 becomes 4294967295, where a bare cast
        // would wrap it to 0 and turn downloads off.
        co_await api::setAutoDownloadConfig(std::uint32_t(std::clamp<long long>(thresholdMb, 0, UINT32_MAX)),
                                            AutoDownloadOverridesNotifier::toJson(overrides));
    } catch (const std::exception&) {
        // The core keeps the configuration it had; the next change pushes again.
    }
}

long long effectiveAutoDownloadMb(const std::optional<long long>& thresholdMb,
                                  const std::optional<AutoDownloadOverrides>& overrides,
                                  const std::string& conversationKey) {
    const long long threshold = thresholdMb.value_or(AutoDownloadThresholdNotifier::kDefaultMb);
    if (overrides) {
        const auto it = overrides->find(conversationKey);
        if (it != overrides->end()) {
            if (!it->second) return 0;
            // An explicit "on" must also work while the general limit is off: with a threshold of
            // 0 and an override of true the result is the default size, not 0.
            return threshold == 0 ? AutoDownloadThresholdNotifier::kDefaultMb : threshold;
        }
    }
    return threshold;
}

// Does not wait for loading: a threshold with no value yet counts as the default, and missing
// overrides count as none.
long long effectiveAutoDownloadMbRead(AutoDownloadThresholdNotifier& threshold,
                                      AutoDownloadOverridesNotifier& overrides,
                                      const std::string& conversationKey) {
    return effectiveAutoDownloadMb(threshold.read().value, overrides.read().value, conversationKey);
}

}  // namespace tarvex
