/*
 * Builds the phone's Storage page: usage, cache limits and image quality. The controls share one
 * loop: a user's change goes to a holder in AppState, and the texts and selection are set when
 * that holder publishes, not by the control itself. PhoneLimitSpec carries what differs between
 * the limits, so a single template builds all four sliders. The holders are kept by pointer or
 * reference and belong to `state`, which must outlive the page.
 */
#include "ui/phone/settings/phone_storage_page.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>
#include <functional>

#include "app/providers/app_state.h"
#include "ui/components/selector_pill.h"
#include "ui/phone/settings/phone_settings_parts.h"
#include "ui/user_settings/section_support.h"
#include "ui/user_settings/settings_controls.h"
#include "ui/user_settings/settings_format.h"
#include "ui/user_settings/storage_breakdown_view.h"
#include "ui/user_settings/storage_section.h"

namespace tarvex {

namespace {

// How one limit slider reads and writes its holder, in whole megabytes.
struct PhoneLimitSpec {
    // Shown over the slider and also used in the box's object name, as in "limit:Auto-download".
    QString label;
    // The ends of the slider's own scale. For the three cache caps a position is a number of
    // megabytes; the auto-download slider converts between position and threshold instead.
    double min;
    double max;
    // The number of steps between the ends: 512 to 51200 in 99 steps makes each (51200 - 512) / 99
    // = 512.
    int divisions;
    std::function<double(long long)> position;  // where the slider stands for a stored value
    std::function<QString(long long)> valueText;
    std::function<QString(long long)> caption;
    // Receives the slider's position rounded to a whole number, not always megabytes:
    // auto-download converts it before storing.
    std::function<void(long long)> store;  // a change, passed on at once
};

// A label with the value at its right, the slider, and an 11 px caption. The holder's value is
// read each time it publishes; `fallback` stands while it loads.
template <typename Holder>
QWidget* phoneLimitSlider(Holder& holder, long long fallback, PhoneLimitSpec spec) {
    // `spec` is a parameter and is gone once this returns, so the handlers below capture copies of
    // what they need from it.
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("limit:") + spec.label);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* value = new SettingsText(QString(), 13, SettingsInk::accent, 600, false);
    value->setObjectName(QStringLiteral("limitValue"));
    auto* label = new SettingsText(spec.label, 13, SettingsInk::primary, 500, false);
    column->addWidget(settingsRow({label, settingsStretch(), value}));
    // The slider starts where the fallback stands, while the value and caption stay empty until
    // `show` first runs.
    auto* slider = new SettingsSlider(spec.min, spec.max, spec.divisions, spec.position(fallback));
    column->addWidget(slider);
    auto* caption = settingsCaption(QString(), 11);
    caption->setObjectName(QStringLiteral("limitCaption"));
    column->addWidget(caption);
    // Takes the stored value and not the slider's position, so the text tells the real limit even
    // where the slider can't reach it.
    const auto show = [value, caption, spec](long long n) {
        value->setText(spec.valueText(n));
        caption->setText(spec.caption(n));
    };
    // Rounding matters where steps aren't whole: 256 to 10240 in 40 equal steps is 249.6 each, so
    // the first stop, 505.6, is stored as 506. The handler changes no text; that follows from the
    // holder.
    QObject::connect(slider, &SettingsSlider::realValueChanged, box,
                     [store = spec.store](double v) { store(std::llround(v)); });
    holder.observe(box, [slider, fallback, show, position = spec.position](const AsyncValue<long long>& v) {
        // A holder without a value yet is shown as the fallback, which for each slider is its
        // notifier's kDefaultMb.
        const long long n = v.valueOr(fallback);
        slider->setRealValue(position(n));
        show(n);
    });
    return box;
}

// Keeps a stored value outside the slider's range at the nearer end: 100000 on the 512 to 51200
// scale stands at 51200. The stored value isn't altered.
double clampedTo(long long n, double min, double max) {
    return std::clamp(static_cast<double>(n), min, max);
}

QWidget* phoneCacheLimits(AppState& state) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // A pointer, so that the store handler can copy it and use it after this function has
    // returned. This slider is the one where 0 has a meaning of its own, "Off", in both the value
    // and the caption.
    AutoDownloadThresholdNotifier* threshold = &state.autoDownloadThresholdProvider();
    column->addWidget(phoneLimitSlider(
        *threshold, AutoDownloadThresholdNotifier::kDefaultMb,
        {.label = QStringLiteral("Auto-download"),
         .min = 0,
         .max = 2048,
         .divisions = 50,
         .position = autoDownloadPosition,
         .valueText = [](long long n) { return n == 0 ? QStringLiteral("Off") : vaultCapLabel(n); },
         .caption =
             [](long long n) {
                 // The caption depends on the value here, while the cache caps below have a fixed
                 // one.
                 return n == 0 ? QStringLiteral("Off: files show a download button instead")
                               : QStringLiteral("Files up to this size auto-download");
             },
         .store = [threshold](
                      long long n) { applySetting(threshold->setThreshold(autoDownloadThresholdAt(n))); }}));
    // Fills in what the three cache caps have in common: position and megabytes are the same
    // number, clamped for display, and the caption ignores the value.
    const auto capSpec = [](CacheCapNotifier* cap, QString label, double min, double max, int divisions,
                            std::function<QString(long long)> valueText, QString caption) {
        return PhoneLimitSpec{.label = std::move(label),
                              .min = min,
                              .max = max,
                              .divisions = divisions,
                              .position = [min, max](long long n) { return clampedTo(n, min, max); },
                              .valueText = std::move(valueText),
                              .caption = [caption](long long) { return caption; },
                              .store = [cap](long long n) { applySetting(cap->setCap(n)); }};
    };
    // The same notifier is passed twice, once to be observed and once for storing; the two must
    // match, or the slider would write one limit and show another.
    column->addWidget(phoneLimitSlider(
        state.filesCacheCapProvider(), FilesCacheCapNotifier::kDefaultMb,
        capSpec(
            &state.filesCacheCapProvider(), QStringLiteral("Downloaded files limit"), 512, 51200, 99,
            [](long long n) { return gigabytesText(n) + QStringLiteral(" GB"); },
            QStringLiteral("Oldest downloads are evicted past this; messages stay re-downloadable"))));
    column->addWidget(phoneLimitSlider(
        state.vaultCacheCapProvider(), VaultCacheCapNotifier::kDefaultMb,
        capSpec(&state.vaultCacheCapProvider(), QStringLiteral("Vault cache limit"), 256, 10240, 40,
                vaultCapLabel, QStringLiteral("LRU-evicted cache for vault file/video playback"))));
    // Steps here are (4096 - 64) / 63 = 64 MB.
    column->addWidget(phoneLimitSlider(
        state.assetCacheCapProvider(), AssetCacheCapNotifier::kDefaultMb,
        capSpec(
            &state.assetCacheCapProvider(), QStringLiteral("Emotes & GIFs limit"), 64, 4096, 63,
            assetCapLabel,
            QStringLiteral("Least-recently added emotes, stickers and GIFs are evicted past this. Separate "
                           "from this: the GIF search cache is capped at 200 MB, with the oldest "
                           "thumbnails evicted past that."))));
    return box;
}

QWidget* phoneImageQualityPicker(AppState& state) {
    // Static, so the observer below can read the table after this function has returned.
    static const std::pair<ImageQuality, const char*> kChips[] = {{ImageQuality::lossless, "Lossless"},
                                                                  {ImageQuality::balanced, "Balanced"},
                                                                  {ImageQuality::small, "Small"}};
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(
        new SettingsText(QStringLiteral("Image quality"), 13, SettingsInk::primary, 500, false));
    ImageQualityNotifier* holder = &state.imageQualityProvider();
    std::vector<QWidget*> row;
    std::vector<SelectorPill*> chips;
    for (const auto& [quality, text] : kChips) {
        // Each chip starts unselected and a click just stores its quality; the observer does the
        // selecting.
        auto* chip = new SelectorPill(QString::fromLatin1(text), false,
                                      [holder, q = quality] { applySetting(holder->setQuality(q)); });
        chip->setObjectName(QStringLiteral("quality:") + QString::fromLatin1(text));
        chips.push_back(chip);
        row.push_back(chip);
    }
    row.push_back(settingsStretch());
    column->addWidget(settingsRow(row));
    auto* description = settingsCaption(QString(), 11);
    description->setObjectName(QStringLiteral("qualityDescription"));
    column->addWidget(description);
    holder->observe(box, [chips, description](const AsyncValue<ImageQuality>& v) {
        const ImageQuality q = v.valueOr(ImageQuality::balanced);
        // `chips` was filled in the order of kChips, so one index serves both. Every chip is set
        // on each publication, which clears the old choice along with marking the new one.
        for (std::size_t i = 0; i < chips.size(); ++i) chips[i]->setSelected(kChips[i].first == q);
        description->setText(imageQualityDescription(q));
    });
    return box;
}

}  // namespace

QWidget* buildPhoneStoragePage(AppState& state) {
    // Made ahead of the list because it is needed twice: as the widget given to
    // trimCachesOnLimitChange and as the first section of the page.
    auto* usage = phoneSettingsSection(QStringLiteral("Usage"), new StorageBreakdownView(state));
    trimCachesOnLimitChange(state, usage);
    return phoneSettingsList({usage,
                              phoneSettingsSection(QStringLiteral("Cache Limits"), phoneCacheLimits(state)),
                              phoneSettingsSection(QStringLiteral("Media"), phoneImageQualityPicker(state))});
}

}  // namespace tarvex
