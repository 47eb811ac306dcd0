// The Files & Storage category: what the data takes on disk and clearing it (the shared storage
// breakdown view), the cache limits the core enforces, the quality images are sent at, and the
// data folder.

#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

#include "bridge/api/storage.h"
#include "app/data_directory.h"
#include "app/providers/app_state.h"
#include "app/providers/archive/storage_usage.h"
#include "section_support.h"
#include "settings_controls.h"
#include "settings_format.h"
#include "settings_sections.h"
#include "storage_breakdown_view.h"
#include "storage_section.h"
#include "ui/components/flow_layout.h"
#include "ui/components/selector_pill.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_toast.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// After a limit changes the core trims what is over it, once the slider has rested briefly.
class CapEnforcer : public QObject {
  public:
    // Each change of a limit restarts the single-shot timer, so a run of changes, from one slider
    // or several, leads to one trim once 400 ms pass without another. A change at 0 ms and another
    // at 300 ms trim once, at about 700 ms.
    CapEnforcer(AppState& state, QObject* parent) : QObject(parent), _state(state) {
        _timer.setSingleShot(true);
        _timer.setInterval(400);
        connect(&_timer, &QTimer::timeout, this,
                [this] { startDetached(enforce(), logs::storage(u"Enforcing the limits failed: ")); });
        // The casts give the three holders one common pointer type, which the braced list needs
        // for its element type to be deduced. A further cache limit has to be added here, and to
        // the arguments in enforce(), or changing it trims nothing.
        for (CacheCapNotifier* cap : {static_cast<CacheCapNotifier*>(&state.filesCacheCapProvider()),
                                      static_cast<CacheCapNotifier*>(&state.vaultCacheCapProvider()),
                                      static_cast<CacheCapNotifier*>(&state.assetCacheCapProvider())}) {
            connect(cap, &StateHolder::changed, this, [this] { _timer.start(); });
        }
    }

  private:
    // Sends all three limits together whichever one changed, so a single call covers changes made
    // to several sliders during the rest period. A limit with no value to give is sent as its
    // default.
    QCoro::Task<void> enforce() {
        // The object can be deleted with its owner while the core works. The guard lives in the
        // coroutine's own frame, so it can still be tested after the await, when `this` may be
        // gone.
        QPointer<CapEnforcer> self(this);
        const auto files = _state.filesCacheCapProvider().valueOr(FilesCacheCapNotifier::kDefaultMb);
        const auto vault = _state.vaultCacheCapProvider().valueOr(VaultCacheCapNotifier::kDefaultMb);
        const auto assets = _state.assetCacheCapProvider().valueOr(AssetCacheCapNotifier::kDefaultMb);
        auto enforcing =
            api::enforceStorageCaps(static_cast<std::uint64_t>(files), static_cast<std::uint64_t>(vault),
                                    static_cast<std::uint64_t>(assets), wire::List<std::string>{});
        co_await enforcing;
        // What was trimmed shows in every view of the figures.
        if (self) StorageUsage::instance().storageBreakdownProvider().invalidate();
    }

    // Held by reference and read again when the timer fires, so the state has to outlive the owner
    // passed to trimCachesOnLimitChange().
    AppState& _state;
    QTimer _timer;
};

}  // namespace

void trimCachesOnLimitChange(AppState& state, QObject* owner) {
    // The parent owns the enforcer: deleting `owner` deletes it with its timer and connections, so
    // nothing keeps the pointer here. Calling this twice for the same state would make two
    // enforcers, and each change would then trim twice.
    new CapEnforcer(state, owner);
}

long long autoDownloadThresholdAt(double position) {
    // Rounding comes before the comparison, so 33.4 becomes 33 and is stored as 0, while 33.5
    // becomes 34 and is kept.
    const long long r = std::llround(position);
    return r > 33 ? r : 0;
}

double autoDownloadPosition(long long threshold) {
    // Zero is handled first because the clamp would otherwise lift "off" to 34. A stored 10 stands
    // at 34 and a stored 5000 at 2048, the end of the slider.
    return threshold == 0 ? 0.0 : std::clamp<double>(static_cast<double>(threshold), 34, 2048);
}

QString imageQualityDescription(ImageQuality quality) {
    switch (quality) {
        case ImageQuality::lossless:
            return QStringLiteral("Pixel-perfect: for art, diagrams, screenshots");
        case ImageQuality::balanced:
            return QStringLiteral("Indistinguishable, ~95% smaller");
        case ImageQuality::small:
            return QStringLiteral("Aggressive compression for slow connections");
    }
    // Reached only by a value outside the enumerators. With no default label in the switch, a
    // compiler can still warn when a new quality is left without a text.
    return {};
}

namespace {

// A whole-megabyte limit on a slider; the holder clamps and saves.
QWidget* capSlider(CacheCapNotifier& holder, long long fallback, const QString& title, double min, double max,
                   int divisions, QString startLabel, QString endLabel,
                   std::function<QString(long long)> describe, std::function<QString(long long)> label) {
    // The slider starts out on the fallback and takes the holder's value from the observer below.
    // A move is rounded to whole megabytes and goes to setCap(); the description is rewritten when
    // the holder reports, so it follows the holder's value and not the raw position.
    auto* slider =
        new SettingsLabeledSlider({.icon = KitIcon::copy,
                                   .title = title,
                                   .description = describe(fallback),
                                   .value = static_cast<double>(fallback),
                                   .min = min,
                                   .max = max,
                                   .divisions = divisions,
                                   .startLabel = std::move(startLabel),
                                   .endLabel = std::move(endLabel),
                                   .valueLabel = [label](double v) { return label(std::llround(v)); }},
                                  [h = &holder](double v) { applySetting(h->setCap(std::llround(v))); });
    // `slider` is passed as the observing object and is also what the callback touches. `describe`
    // and `fallback` are captured by value because the callback runs long after this function has
    // returned.
    holder.observe(slider, [slider, fallback, describe](const AsyncValue<long long>& v) {
        const long long n = v.valueOr(fallback);
        slider->setValue(static_cast<double>(n));
        slider->setDescription(describe(n));
    });
    return slider;
}

// Works like capSlider(), but position and stored value differ here: positions that round below 34
// mean "off". Both directions therefore go through the two conversion functions, which have to
// stay in agreement.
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
         .endLabel = QStringLiteral("2 GB"),
         .valueLabel =
             [](double v) {
                 // The label uses the same conversion as the save, so it shows what would be
                 // stored: position 20 reads "Off" and stores 0, and position 40.96, one of the 50
                 // divisions, reads "41 MB" and stores 41.
                 const long long r = autoDownloadThresholdAt(v);
                 return r > 0 ? QString::number(r) + QStringLiteral(" MB") : QStringLiteral("Off");
             }},
        [h](double v) { applySetting(h->setThreshold(autoDownloadThresholdAt(v))); });
    h->observe(slider, [slider](const AsyncValue<long long>& v) {
        const long long n = v.valueOr(AutoDownloadThresholdNotifier::kDefaultMb);
        // The position is held within the slider's range, while the description is given the
        // stored number unchanged.
        slider->setValue(autoDownloadPosition(n));
        slider->setDescription(autoDownloadDescription(n));
    });
    return slider;
}

// The label is also part of the pill's object name, so rewording it changes the name by which the
// pill can be found.
struct QualityOption {
    ImageQuality value;
    QString label;
};

QWidget* imageQualitySelector(AppState& state) {
    // Static storage lets the observer below read the table without capturing it, long after this
    // function has returned.
    static const QualityOption kOptions[] = {
        {ImageQuality::lossless, QStringLiteral("Lossless (100%)")},
        {ImageQuality::balanced, QStringLiteral("Balanced (50%)")},
        {ImageQuality::small, QStringLiteral("Small (30%)")},
    };
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(new SettingsText(QStringLiteral("Image quality"), 14, SettingsInk::primary, 500));
    // Left empty here; the observer writes the text that goes with the selected quality.
    auto* description = settingsCaption(QString());
    column->addWidget(description);
    // Both lists hold the same pills in the order of kOptions: one as plain widgets for the
    // layout, the other with the type that setSelected() needs.
    std::vector<QWidget*> pills;
    std::vector<SelectorPill*> pillRefs;
    ImageQualityNotifier* h = &state.imageQualityProvider();
    for (const QualityOption& option : kOptions) {
        // Pills are created unselected, and a press only asks the holder to change. The highlight
        // moves when the holder reports the new quality, so it shows the holder's value and not
        // merely the last press.
        auto* pill =
            new SelectorPill(option.label, false, [h, v = option.value] { applySetting(h->setQuality(v)); });
        pill->setObjectName(QStringLiteral("quality:") + option.label);
        pills.push_back(pill);
        pillRefs.push_back(pill);
    }
    // The pills wrap where the card is too narrow for one row of them.
    auto* pillBox = new QWidget();
    auto* flow = new FlowLayout(pillBox, 8, 6);
    for (QWidget* pill : pills) flow->addWidget(pill);
    column->addWidget(pillBox);
    column->addWidget(settingsCaption(
        QStringLiteral("Images and GIFs are converted to WebP to save bandwidth and storage. Receivers can "
                       "still save them as PNG, JPG, etc.")));
    h->observe(box, [description, pillRefs](const AsyncValue<ImageQuality>& v) {
        const ImageQuality q = v.valueOr(ImageQuality::balanced);
        // The bound is the length of kOptions, and index i means the same option in both lists. A
        // new option needs this number raised too, or its pill would never be marked as selected.
        for (std::size_t i = 0; i < 3; ++i) pillRefs[i]->setSelected(kOptions[i].value == q);
        description->setText(imageQualityDescription(q));
    });
    return box;
}

QWidget* dataLocationRow() {
    // Read once when the row is built; the text and the Open button share this copy, so the folder
    // opened is the one displayed.
    const QString path = tarvexDataDir();
    auto* pathText = new SettingsText(path, 10, SettingsInk::secondary, 400, true);
    pathText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pathText->setObjectName(QStringLiteral("storage:dataPath"));
    QString explanation = QStringLiteral("Identity key, encrypted database, and downloaded files.");
    // Portable mode is tested first, so its wording wins if a profile is pinned as well.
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
    // The text column takes the spare width, which leaves the button at the end of the row.
    texts->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Created without a handler, because the handler needs a pointer to the button itself and is
    // set just below.
    auto* open = new TarvexButton(QStringLiteral("Open"), TarvexButtonVariant::outline, {});
    // The toast is attached to the button, so it is shown only if the button still exists once the
    // attempt to open the folder has returned.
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
    auto* usage = new SettingsCard(QStringLiteral("Usage"), {new StorageBreakdownView(state)});
    // The usage card serves as the enforcer's owner, so limits are watched for as long as this
    // section's widgets exist. The card has to be created before this call.
    trimCachesOnLimitChange(state, usage);
    auto* limits = new SettingsCard(QStringLiteral("Cache Limits"), {autoDownloadSlider(state)});
    limits->addGap(12);
    // From 512 to 51200 in 99 divisions makes steps of exactly 512 MB. Changing either end without
    // the number of divisions would give uneven stops.
    limits->add(capSlider(
        state.filesCacheCapProvider(), FilesCacheCapNotifier::kDefaultMb,
        QStringLiteral("Downloaded files limit"), 512, 51200, 99, QStringLiteral("512 MB"),
        QStringLiteral("50 GB"),
        [](long long n) {
            return gigabytesText(n) + QStringLiteral(
                                          " GB: oldest downloaded files are evicted when this is "
                                          "exceeded (messages stay re-downloadable)");
        },
        [](long long n) { return gigabytesText(n) + QStringLiteral(" GB"); }));
    limits->addGap(12);
    limits->add(capSlider(
        state.vaultCacheCapProvider(), VaultCacheCapNotifier::kDefaultMb, QStringLiteral("Vault cache limit"),
        256, 10240, 40, QStringLiteral("256 MB"), QStringLiteral("10 GB"),
        [](long long n) {
            return gigabytesText(n) +
                   QStringLiteral(" GB: cached vault video/file playback is evicted when this is exceeded");
        },
        vaultCapLabel));
    limits->addGap(12);
    // From 64 to 4096 in 63 divisions makes steps of exactly 64 MB.
    limits->add(capSlider(
        state.assetCacheCapProvider(), AssetCacheCapNotifier::kDefaultMb,
        QStringLiteral("Emotes & GIFs limit"), 64, 4096, 63, QStringLiteral("64 MB"), QStringLiteral("4 GB"),
        [](long long n) {
            // This text gives the limit in megabytes, unlike the two above, which go through
            // gigabytesText(). The 200 MB for the search cache is fixed wording that does not
            // follow the slider.
            return QStringLiteral(
                       "%1 MB: least-recently added emotes, stickers and GIFs are evicted "
                       "when this is exceeded (ones your servers or personal set use are "
                       "kept). Separate from this: the GIF search cache is capped at 200 MB, "
                       "with the oldest thumbnails evicted past that.")
                .arg(n);
        },
        assetCapLabel));
    auto* media = new SettingsCard(QStringLiteral("Media"), {imageQualitySelector(state)});
    auto* location = new SettingsCard(QStringLiteral("Data Location"), {dataLocationRow()});
    return settingsCardList({usage, limits, media, location});
}

}  // namespace tarvex
