// The Files & Storage category: what the data takes on disk and clearing it, the cache limits the
// core enforces, the quality images are sent at, and the data folder.

#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

#include "bridge/api/storage.h"
#include "core/data_directory.h"
#include "core/providers/app_state.h"
#include "section_support.h"
#include "settings_controls.h"
#include "settings_dialogs.h"
#include "settings_format.h"
#include "settings_sections.h"
#include "ui/components/selector_pill.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {

namespace {

// After a limit changes the core trims what is over it, once the slider has rested briefly.
class CapEnforcer : public QObject {
  public:
    CapEnforcer(AppState& state, QObject* parent) : QObject(parent), _state(state) {
        _timer.setSingleShot(true);
        _timer.setInterval(400);
        connect(&_timer, &QTimer::timeout, this, [this] {
            startDetached(enforce(), QStringLiteral("[TARVEX-STORAGE] Enforcing the limits failed: "));
        });
        for (CacheCapNotifier* cap : {static_cast<CacheCapNotifier*>(&state.filesCacheCapProvider()),
                                      static_cast<CacheCapNotifier*>(&state.vaultCacheCapProvider()),
                                      static_cast<CacheCapNotifier*>(&state.assetCacheCapProvider())}) {
            connect(cap, &StateHolder::changed, this, [this] { _timer.start(); });
        }
    }

    std::function<void()> onEnforced;

  private:
    QCoro::Task<void> enforce() {
        QPointer<CapEnforcer> self(this);
        const auto files = _state.filesCacheCapProvider().valueOr(FilesCacheCapNotifier::kDefaultMb);
        const auto vault = _state.vaultCacheCapProvider().valueOr(VaultCacheCapNotifier::kDefaultMb);
        const auto assets = _state.assetCacheCapProvider().valueOr(AssetCacheCapNotifier::kDefaultMb);
        auto enforcing =
            api::enforceStorageCaps(static_cast<std::uint64_t>(files), static_cast<std::uint64_t>(vault),
                                    static_cast<std::uint64_t>(assets), wire::List<std::string>{});
        co_await enforcing;
        if (self && self->onEnforced) self->onEnforced();
    }

    AppState& _state;
    QTimer _timer;
};

class UsageCard : public SettingsCard {
  public:
    UsageCard() : SettingsCard(QStringLiteral("Usage")) {
        _total = new SettingsText(QStringLiteral("…"), 20, SettingsInk::primary, 700, false);
        _total->setObjectName(QStringLiteral("storage:total"));
        _legend = settingsCaption(QString(), 11);
        _legend->setObjectName(QStringLiteral("storage:legend"));
        add(settingsCaption(QStringLiteral("Storage used"), 11));
        add(_total);
        addGap(8);
        add(_legend);
        addGap(12);
        const auto clear = [this](QString label, QString title, QString text,
                                  std::function<QCoro::Task<std::uint64_t>()> work) {
            auto* button = new TarvexButton(label, TarvexButtonVariant::outline, [this, title, text, work] {
                startDetached(run(title, text, work), QStringLiteral("[TARVEX-STORAGE] Clearing failed: "));
            });
            button->setObjectName(label);
            return button;
        };
        add(settingsRow(
            {clear(QStringLiteral("Clear all downloads"), QStringLiteral("Clear all downloaded files?"),
                   QStringLiteral(
                       "Deletes every downloaded file from disk. Messages stay, and files can be downloaded "
                       "again from peers later."),
                   [] { return api::clearAllFileBytes(); }),
             clear(QStringLiteral("Clear vault cache"), QStringLiteral("Clear vault cache?"),
                   QStringLiteral(
                       "Deletes cached vault file/video playback data. This is pure cache and re-downloads "
                       "on demand."),
                   [] { return api::clearVaultCache(); }),
             clear(QStringLiteral("Clear unused emotes & GIFs"),
                   QStringLiteral("Clear unused emotes & GIFs?"),
                   QStringLiteral(
                       "Deletes cached emote, sticker and GIF images that are not part of your personal set "
                       "or any of your servers. They re-download from peers on demand."),
                   [] { return api::clearUnreferencedAssetBlobs(); }),
             settingsStretch()}));
        refresh();
    }

    void refresh() {
        startDetached(load(), QStringLiteral("[TARVEX-STORAGE] Reading the breakdown failed: "));
    }

  private:
    QCoro::Task<void> load() {
        QPointer<UsageCard> self(this);
        try {
            auto reading = api::getStorageBreakdown();
            const wire::StorageBreakdown b = co_await reading;
            if (!self) co_return;
            const std::uint64_t total =
                b.downloadsBytes + b.vaultCacheBytes + b.heldShardsBytes + b.assetBytes;
            self->_total->setText(formatBytes(total));
            self->_legend->setText(
                QStringLiteral("Downloads %1 · Vault cache %2 · Held shards %3 · Emotes & GIFs %4")
                    .arg(formatBytes(b.downloadsBytes), formatBytes(b.vaultCacheBytes),
                         formatBytes(b.heldShardsBytes), formatBytes(b.assetBytes)));
            self->_legend->setInk(SettingsInk::secondary);
        } catch (const std::exception& e) {
            if (!self) co_return;
            self->_legend->setText(QStringLiteral("Could not read storage: ") + QString::fromUtf8(e.what()));
            self->_legend->setInk(SettingsInk::danger);
        }
    }

    QCoro::Task<void> run(QString title, QString text, std::function<QCoro::Task<std::uint64_t>()> work) {
        QPointer<UsageCard> self(this);
        const bool yes = co_await askConfirm(this, title, text, QStringLiteral("Clear"), true);
        if (!yes || !self) co_return;
        try {
            auto clearing = work();
            co_await clearing;
        } catch (const std::exception& e) {
            qWarning().noquote() << QStringLiteral("[TARVEX-STORAGE] ") + title +
                                        QStringLiteral(" failed: ") + QString::fromUtf8(e.what());
        }
        if (self) self->refresh();
    }

    SettingsText* _total;
    SettingsText* _legend;
};

// A whole-megabyte limit on a slider; the holder clamps and saves.
QWidget* capSlider(CacheCapNotifier& holder, long long fallback, const QString& title, double min, double max,
                   int divisions, QString startLabel, QString endLabel,
                   std::function<QString(long long)> describe) {
    auto* slider =
        new SettingsLabeledSlider({.icon = KitIcon::copy,
                                   .title = title,
                                   .description = describe(fallback),
                                   .value = static_cast<double>(fallback),
                                   .min = min,
                                   .max = max,
                                   .divisions = divisions,
                                   .startLabel = std::move(startLabel),
                                   .endLabel = std::move(endLabel)},
                                  [h = &holder](double v) { applySetting(h->setCap(std::llround(v))); });
    holder.observe(slider, [slider, fallback, describe](const AsyncValue<long long>& v) {
        const long long n = v.valueOr(fallback);
        slider->setValue(static_cast<double>(n));
        slider->setDescription(describe(n));
    });
    return slider;
}

QWidget* autoDownloadSlider(AppState& state) {
    AutoDownloadThresholdNotifier* h = &state.autoDownloadThresholdProvider();
    auto* slider = new SettingsLabeledSlider(
        {.icon = KitIcon::copy,
         .title = QStringLiteral("Auto-download threshold"),
         .description = autoDownloadDescription(AutoDownloadThresholdNotifier::kDefaultMb),
         .value = static_cast<double>(AutoDownloadThresholdNotifier::kDefaultMb),
         .min = 0,
         .max = 2048,
         .divisions = 50,
         .startLabel = QStringLiteral("Off"),
         .endLabel = QStringLiteral("2 GB")},
        [h](double v) {
            const long long r = std::llround(v);
            applySetting(h->setThreshold(r > 33 ? r : 0));
        });
    h->observe(slider, [slider](const AsyncValue<long long>& v) {
        const long long n = v.valueOr(AutoDownloadThresholdNotifier::kDefaultMb);
        slider->setValue(n == 0 ? 0.0 : std::clamp<double>(n, 34, 2048));
        slider->setDescription(autoDownloadDescription(n));
    });
    return slider;
}

struct QualityOption {
    ImageQuality value;
    QString label;
    QString description;
};

QWidget* imageQualitySelector(AppState& state) {
    static const QualityOption kOptions[] = {
        {ImageQuality::lossless, QStringLiteral("Lossless (100%)"),
         QStringLiteral("Pixel-perfect: for art, diagrams, screenshots")},
        {ImageQuality::balanced, QStringLiteral("Balanced (50%)"),
         QStringLiteral("Indistinguishable, ~95% smaller")},
        {ImageQuality::small, QStringLiteral("Small (30%)"),
         QStringLiteral("Aggressive compression for slow connections")},
    };
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(new SettingsText(QStringLiteral("Image quality"), 14, SettingsInk::primary, 500));
    auto* description = settingsCaption(QString());
    column->addWidget(description);
    std::vector<QWidget*> pills;
    std::vector<SelectorPill*> pillRefs;
    ImageQualityNotifier* h = &state.imageQualityProvider();
    for (const QualityOption& option : kOptions) {
        auto* pill =
            new SelectorPill(option.label, false, [h, v = option.value] { applySetting(h->setQuality(v)); });
        pill->setObjectName(QStringLiteral("quality:") + option.label);
        pills.push_back(pill);
        pillRefs.push_back(pill);
    }
    pills.push_back(settingsStretch());
    column->addWidget(settingsRow(pills));
    column->addWidget(settingsCaption(
        QStringLiteral("Images and GIFs are converted to WebP to save bandwidth and storage.")));
    h->observe(box, [description, pillRefs](const AsyncValue<ImageQuality>& v) {
        const ImageQuality q = v.valueOr(ImageQuality::balanced);
        for (std::size_t i = 0; i < 3; ++i) {
            pillRefs[i]->setSelected(kOptions[i].value == q);
            if (kOptions[i].value == q) description->setText(kOptions[i].description);
        }
    });
    return box;
}

QWidget* dataLocationRow() {
    const QString path = tarvexDataDir();
    auto* pathText = new SettingsText(path, 10, SettingsInk::secondary, 400, true);
    pathText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pathText->setObjectName(QStringLiteral("storage:dataPath"));
    QString explanation = QStringLiteral("Identity key, encrypted database, and downloaded files.");
    if (portableModeActive()) {
        explanation = QStringLiteral(
            "Portable mode: identity key, encrypted database, and downloaded files travel with the app "
            "folder.");
    } else if (profilePinActive()) {
        explanation = QStringLiteral(
            "Switched profile: identity key, encrypted database, and downloaded files live in this "
            "folder. Manage profiles in Settings > Profile.");
    }
    auto* texts = new QWidget();
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(pathText);
    column->addWidget(settingsCaption(explanation));
    texts->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* open = new TarvexButton(QStringLiteral("Open"), TarvexButtonVariant::outline, {});
    QPointer<TarvexButton> openRef(open);
    open->setOnPress([openRef, path] {
        // The folder is handed over as a file address, never through a shell.
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)) && openRef)
            TarvexToast::show(openRef, QStringLiteral("Could not open folder"), TarvexToastType::error);
    });
    return settingsRow({new SettingsIcon(KitIcon::copy, 16), texts, open});
}

}  // namespace

QWidget* buildStorageSection(AppState& state, ShellNavigator*) {
    auto* usage = new UsageCard();
    auto* enforcer = new CapEnforcer(state, usage);
    QPointer<UsageCard> usageRef(usage);
    enforcer->onEnforced = [usageRef] {
        if (usageRef) usageRef->refresh();
    };
    auto* limits = new SettingsCard(QStringLiteral("Cache Limits"), {autoDownloadSlider(state)});
    limits->addGap(12);
    limits->add(capSlider(state.filesCacheCapProvider(), FilesCacheCapNotifier::kDefaultMb,
                          QStringLiteral("Downloaded files limit"), 512, 51200, 99, QStringLiteral("512 MB"),
                          QStringLiteral("50 GB"), [](long long n) {
                              return gigabytesText(n) +
                                     QStringLiteral(
                                         " GB: oldest downloaded files are evicted when this is "
                                         "exceeded (messages stay re-downloadable)");
                          }));
    limits->addGap(12);
    limits->add(capSlider(
        state.vaultCacheCapProvider(), VaultCacheCapNotifier::kDefaultMb, QStringLiteral("Vault cache limit"),
        256, 10240, 40, QStringLiteral("256 MB"), QStringLiteral("10 GB"), [](long long n) {
            return gigabytesText(n) +
                   QStringLiteral(" GB: cached vault video/file playback is evicted when this is exceeded");
        }));
    limits->addGap(12);
    limits->add(
        capSlider(state.assetCacheCapProvider(), AssetCacheCapNotifier::kDefaultMb,
                  QStringLiteral("Emotes & GIFs limit"), 64, 4096, 63, QStringLiteral("64 MB"),
                  QStringLiteral("4 GB"), [](long long n) {
                      return QStringLiteral(
                                 "%1 MB: least-recently added emotes, stickers and GIFs are evicted "
                                 "when this is exceeded (ones your servers or personal set use are "
                                 "kept). Separate from this: the GIF search cache is capped at 200 MB, "
                                 "with the oldest thumbnails evicted past that.")
                          .arg(n);
                  }));
    auto* media = new SettingsCard(QStringLiteral("Media"), {imageQualitySelector(state)});
    auto* location = new SettingsCard(QStringLiteral("Data Location"), {dataLocationRow()});
    return settingsCardList({usage, limits, media, location});
}

}  // namespace tarvex
