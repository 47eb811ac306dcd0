// The look-and-feel controls shared by the settings window and the phone's pages.

#include "look_controls.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

#include "app/providers/app_state.h"
#include "image_crop_dialog.h"
#include "section_support.h"
#include "settings_controls.h"
#include "theme/accent_hue.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "ui/components/flow_layout.h"
#include "ui/components/image_file_picker.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_toast.h"
#include "ui/components/tarvex_ui_scale.h"

namespace tarvex {

// Lists the default hue first and then the presets in their given order; rebuildSwatches() turns
// each entry into a swatch. Distances are plain differences without wrapping, so 359.5 is far from
// 0. Entries less than 1 away count as selected, and several can be: with presets 120 and 121.5,
// hue 120.8 selects both.
AccentSwatchPlan accentSwatchPlan(double hue, const std::vector<double>& presets) {
    AccentSwatchPlan plan;
    plan.entries.push_back({kDefaultAccentHue, std::abs(hue - kDefaultAccentHue) < 1, false});
    bool nearPreset = false;
    for (double preset : presets) {
        nearPreset = nearPreset || AccentPresetsNotifier::samePreset(preset, hue);
        plan.entries.push_back({preset, std::abs(hue - preset) < 1, true});
    }
    // Saving is offered only for a hue that matches no preset and is more than 1 from the default,
    // so a colour already on show is not added twice.
    plan.offerAdd = !nearPreset && std::abs(hue - kDefaultAccentHue) > 1;
    return plan;
}

void paintAccentRainbow(QPainter& p, const QRectF& track) {
    QLinearGradient g(track.topLeft(), track.topRight());
    // Thirteen stops, 30 degrees apart. The last one is 360, which the remainder turns into 0, so
    // the track ends in the red it began with.
    for (int i = 0; i <= 12; ++i)
        g.setColorAt(i / 12.0, QColor::fromHslF(std::fmod(i * 30.0, 360.0) / 360.0, 0.85, 0.5));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
}

// An empty label marks a preset: it gets the removal tooltip and an object name made from its hue.
// The label affects only these texts; whether the swatch can be removed depends on onRemove being
// set.
AccentSwatch::AccentSwatch(double hue, bool selected, const QString& label, Look look,
                           std::function<void()> onTap, std::function<void()> onRemove)
    : _hue(hue),
      _selected(selected),
      _look(look),
      _onTap(std::move(onTap)),
      _onRemove(std::move(onRemove)),
      _hold(new QTimer(this)) {
    setFixedSize(look.size, look.size);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(label.isEmpty() ? QStringLiteral("Right-click to remove") : label);
    setAccessibleName(label.isEmpty() ? QStringLiteral("Accent color") : label);
    setObjectName(label.isEmpty() ? QStringLiteral("swatch:%1").arg(hue) : QStringLiteral("swatch:") + label);
    _hold->setSingleShot(true);
    _hold->setInterval(500);
    // After half a second of holding, the removal runs while the button is still down. _held is
    // set first so that the release that follows is not taken as a tap.
    connect(_hold, &QTimer::timeout, this, [this] {
        _held = true;
        if (_onRemove) _onRemove();
    });
}

void AccentSwatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(_selected ? QPen(Qt::white, _look.selectedLine) : QPen(QColor(255, 255, 255, 38), 1));
    p.setBrush(accentFromHue(_hue));
    // Half the selected line's width, used whether selected or not, keeps the thick outline inside
    // the widget and the square the same size in both states. With a line of 2.5 the inset is
    // 1.25.
    const double inset = _look.selectedLine / 2;
    p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), _look.radius, _look.radius);
}

void AccentSwatch::mousePressEvent(QMouseEvent* e) {
    // Clears what an earlier press may have left. The timer starts only for swatches that can be
    // removed, so the default swatch treats a long press as a tap.
    _held = false;
    if (e->button() == Qt::LeftButton && _onRemove) _hold->start();
}

void AccentSwatch::mouseReleaseEvent(QMouseEvent* e) {
    // A hold that removed the swatch is no tap.
    const bool held = std::exchange(_held, false);
    // A release before the half second is up cancels the pending removal.
    _hold->stop();
    // The callback may rebuild the row this swatch sits in, and _onRemove is still read
    // afterwards. An owner must therefore delete swatches later, as rebuildSwatches() does, and
    // not inside the callback.
    if (e->button() == Qt::LeftButton && !held && _onTap) _onTap();
    if (e->button() == Qt::RightButton && _onRemove) _onRemove();
}

void AccentSwatch::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Space) && _onTap) {
        _onTap();
        return;
    }
    QWidget::keyPressEvent(e);
}

namespace {

// A square of the hue in use, at the end of the phone's accent header.
class AccentHuePreview : public QWidget {
  public:
    explicit AccentHuePreview(AppState& state) {
        setObjectName(QStringLiteral("accentPreview"));
        setFixedSize(24, 24);
        // The square follows the holder and keeps its own copy of the hue for painting.
        state.accentHueProvider().observe(this, [this](double hue) {
            _hue = hue;
            update();
        });
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(accentFromHue(_hue));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }

  private:
    double _hue = kDefaultAccentHue;
};

// The phone's tile that saves the hue in use as a preset: an outlined square with a plus.
class AddPresetTile : public QWidget {
  public:
    AddPresetTile(AccentSwatch::Look look, std::function<void()> onTap)
        : _look(look), _onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("Save color preset"));
        setAccessibleName(QStringLiteral("Save color preset"));
        setFixedSize(look.size, look.size);
        setCursor(Qt::PointingHandCursor);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor line = theme.textSecondary;
        line.setAlphaF(0.4);
        p.setPen(QPen(line, 1));
        p.setBrush(Qt::NoBrush);
        // The half-pixel inset puts a line of width 1 wholly inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _look.radius, _look.radius);
        paintKitIcon(p, KitIcon::plus, QRectF(rect()).adjusted(10, 10, -10, -10), theme.textSecondary);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Only a release over the tile counts, so sliding off before letting go cancels the
        // saving.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && _onTap) _onTap();
    }

  private:
    AccentSwatch::Look _look;
    std::function<void()> _onTap;
};

// The accent: its header, the rainbow slider and the swatches with the saving of a preset. The
// phone draws them larger, shows the hue's square in the header and confirms presets with a toast.
class AccentColorPicker : public QWidget {
  public:
    // Slider and swatches both write the hue to its holder and do not update each other. The
    // observer then moves the slider and rebuilds the swatches, so a change made elsewhere shows
    // up the same way.
    AccentColorPicker(AppState& state, LookSkin skin) : _state(state), _phone(skin == LookSkin::phone) {
        setObjectName(QStringLiteral("accentColorPicker"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addWidget(settingsRow({new SettingsIcon(KitIcon::settings, _phone ? 16 : 14),
                                       settingsBody(QStringLiteral("Accent color")), settingsStretch(),
                                       _phone ? new AccentHuePreview(state) : nullptr}));
        // The range ends at 359 because 360 would be the same red as 0; the stored hue is clamped
        // to fit it.
        _slider = new SettingsSlider(0, 359, 0, std::clamp(state.accentHueProvider().state(), 0.0, 359.0));
        _slider->setObjectName(QStringLiteral("accentHueSlider"));
        _slider->setTrackPainter(paintAccentRainbow);
        _slider->setTrackHeight(_phone ? 16 : 14);
        _slider->setThumbRadius(_phone ? 10 : 9);
        _slider->setFixedHeight(_phone ? 28 : 24);
        AppState* s = &_state;
        // Captures the AppState and not the picker, so saving depends only on the state, which
        // must outlive the widget.
        connect(_slider, &SettingsSlider::realValueChanged, this,
                [s](double hue) { applySetting(s->accentHueProvider().setHue(hue)); });
        column->addWidget(_slider);
        _swatches = new QWidget();
        _swatches->setObjectName(QStringLiteral("accentSwatches"));
        const int gap = _phone ? 10 : KitScale::ipx(6);
        new FlowLayout(_swatches, gap, gap);
        column->addWidget(_swatches);
        state.accentHueProvider().observe(this, [this](double hue) {
            _slider->setRealValue(hue);
            rebuildSwatches();
        });
        // Presets can change while the hue stays the same, so they need their own trigger for a
        // rebuild.
        connect(&state.accentPresetsProvider(), &StateHolder::changed, this, [this] { rebuildSwatches(); });
    }

  private:
    void confirm(const QString& text, TarvexToastType type) {
        // The desktop gets no toast; there the changed row of swatches is the only confirmation.
        if (_phone) TarvexToast::show(this, text, type);
    }

    // Empties the row and builds it again from a fresh plan. It runs on each change of the hue or
    // the presets, so closures made here may hold the values of this moment.
    void rebuildSwatches() {
        QLayout* flow = _swatches->layout();
        while (QLayoutItem* item = flow->takeAt(0)) {
            // A swatch's own tap may lead here: the old ones go, hidden, once their event is over.
            if (QWidget* old = item->widget()) {
                old->hide();
                old->deleteLater();
            }
            // takeAt() hands the layout item to the caller, and deleting it does not delete the
            // widget it wraps.
            delete item;
        }
        const double hue = _state.accentHueProvider().state();
        AppState* s = &_state;
        // The callbacks can outlast the picker, so they check this pointer before showing a toast.
        QPointer<AccentColorPicker> self(this);
        const AccentSwatch::Look look =
            _phone ? AccentSwatch::Look{.size = 36, .radius = 6, .selectedLine = 2.5} : AccentSwatch::Look{};
        const AccentSwatchPlan plan = accentSwatchPlan(hue, _state.accentPresetsProvider().state());
        for (const AccentSwatchPlan::Entry& entry : plan.entries) {
            const double h = entry.hue;
            std::function<void()> remove;
            // Only presets get a removal callback. The default entry keeps an empty one, which
            // turns off both the hold timer and the right-click in AccentSwatch.
            if (entry.preset)
                remove = [s, h, self] {
                    applySetting(s->accentPresetsProvider().removePreset(h));
                    if (self) self->confirm(QStringLiteral("Preset removed"), TarvexToastType::info);
                };
            flow->addWidget(new AccentSwatch(
                h, entry.selected, entry.preset ? QString() : QStringLiteral("Default"), look,
                [s, h] { applySetting(s->accentHueProvider().setHue(h)); }, std::move(remove)));
        }
        if (!plan.offerAdd) return;
        // Copies the hue the plan was made for. The next change of hue rebuilds the row, so the
        // button saves the colour on show.
        const auto add = [s, hue, self] {
            applySetting(s->accentPresetsProvider().addPreset(hue));
            if (self) self->confirm(QStringLiteral("Preset saved"), TarvexToastType::success);
        };
        if (_phone) {
            flow->addWidget(new AddPresetTile(look, add));
            return;
        }
        auto* button = new TarvexButton(QStringLiteral("+"), TarvexButtonVariant::outline, add);
        button->setCompact(true);
        button->setObjectName(QStringLiteral("Save color preset"));
        button->setAccessibleName(QStringLiteral("Save color preset"));
        flow->addWidget(button);
    }

    AppState& _state;
    bool _phone;
    SettingsSlider* _slider;
    QWidget* _swatches;
};

}  // namespace

// The widget comes back without a parent, as from the other functions here that return a control;
// the caller must place it in a layout or give it one.
QWidget* accentColorPicker(AppState& state, LookSkin skin) {
    return new AccentColorPicker(state, skin);
}

QWidget* darkModeRow(AppState& state) {
    AppState* s = &state;
    // Pressing the switch writes the mode to the holder, and the observer below sets the switch
    // from the holder, so it also follows changes made elsewhere. Any mode other than dark shows
    // as off. The state is kept as a plain pointer and must outlive the row.
    auto* dark = new SettingsToggleRow(
        KitIcon::monitor, QStringLiteral("Dark mode"), std::nullopt,
        state.themeModeProvider().state() == ThemeMode::dark, [s](bool on) {
            applySetting(s->themeModeProvider().setMode(on ? ThemeMode::dark : ThemeMode::light));
        });
    state.themeModeProvider().observe(dark,
                                      [dark](ThemeMode mode) { dark->setValue(mode == ThemeMode::dark); });
    return dark;
}

QWidget* invisibleModeRow(AppState& state) {
    AppState* s = &state;
    auto* invisible = new SettingsToggleRow(
        KitIcon::people, QStringLiteral("Appear invisible"), QStringLiteral("Show as offline to other users"),
        state.invisibleModeProvider().state(),
        [s](bool on) { applySetting(s->invisibleModeProvider().setInvisible(on)); });
    // Keeps the switch in step when the mode is changed from another place.
    state.invisibleModeProvider().observe(invisible, [invisible](bool on) { invisible->setValue(on); });
    return invisible;
}

// Picks a file, crops it and stores the result; cancelling either step leaves the background as it
// was. The state is held by reference across the awaits and must live until the task ends.
QCoro::Task<void> pickBackgroundImage(QWidget* context, AppState& state, QString cropTitle) {
    QPointer<QWidget> self(context);
    const std::optional<QByteArray> bytes = pickImageFile(context, QStringLiteral("Background"));
    // The context may be destroyed while the picker or the crop dialog is open, so it is checked
    // after each of them.
    if (!bytes || !self) co_return;
    const std::optional<QByteArray> cropped =
        co_await showImageCropDialog(context, *bytes, cropTitle, 16.0 / 9.0);
    if (!cropped || !self) co_return;
    co_await state.backgroundProvider().setImage(*cropped);
}

namespace {

QString scalePercent(double value) {
    return QString::fromStdString(scalePercentLabel(value));
}

// A scale slider: header with the percentage and a reset while not at 100 %, the slider on a
// 0.05 grid, and the two end percentages.
class ScaleSliderBlock : public QWidget {
  public:
    // Only builds the controls and forwards their signals. What a drag means is left to the public
    // callbacks, which owners assign after construction; each is checked when it is called, so an
    // owner can leave some unset.
    ScaleSliderBlock(KitIcon icon, const QString& title, const QString& description, double min, double max)
        : _min(min), _max(max) {
        setObjectName(QStringLiteral("scale:") + title);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        _value = new SettingsText(QString(), 13, SettingsInk::accent, 600, false);
        _reset = new TarvexButton(QStringLiteral("Reset"), TarvexButtonVariant::ghost, [this] {
            if (onReset) onReset();
        });
        _reset->setCompact(true);
        _reset->setObjectName(QStringLiteral("Reset ") + title);
        _reset->setAccessibleName(QStringLiteral("Reset ") + title);
        auto* trailing = settingsRow({_value, _reset}, 4);
        // The header row fills _description through the pointer, which is what lets
        // setDescription() change the text later.
        column->addWidget(settingsHeaderRow(icon, title, description, trailing, &_description));
        _slider = new SettingsSlider(min, max, scaleDivisions(min, max), 1.0);
        column->addWidget(_slider);
        auto* ends = settingsRow({settingsCaption(scalePercent(min), 9), settingsStretch(),
                                  settingsCaption(scalePercent(max), 9)});
        ends->setContentsMargins(4, 0, 4, 0);
        column->addWidget(ends);
        // One drag goes through press, changes and commit, forwarded as onChangeStart, onChanged
        // and onChangeEnd. A change without a press arrives as onChanged alone.
        connect(_slider, &QSlider::sliderPressed, this, [this] {
            if (onChangeStart) onChangeStart(_slider->realValue());
        });
        connect(_slider, &SettingsSlider::realValueChanged, this, [this](double v) {
            if (onChanged) onChanged(v);
        });
        connect(_slider, &SettingsSlider::realValueCommitted, this, [this](double v) {
            if (onChangeEnd) onChangeEnd(v);
        });
    }

    void show(double value, bool isDefault) {
        _slider->setRealValue(value);
        // The label is limited to the slider's range: with an upper end of 2.0, a stored 2.5 reads
        // as the percentage for 2.0.
        _value->setText(scalePercent(std::clamp(value, _min, _max)));
        // The caller decides what counts as default, because the value on show may be a drag
        // position that is not stored yet.
        _reset->setVisible(!isDefault);
    }
    void setDescription(const QString& text) { _description->setText(text); }

    std::function<void()> onReset;
    std::function<void(double)> onChangeStart;
    std::function<void(double)> onChanged;
    std::function<void(double)> onChangeEnd;

  private:
    double _min, _max;
    SettingsText* _value;
    SettingsText* _description = nullptr;
    TarvexButton* _reset;
    SettingsSlider* _slider;
};

bool atDefaultScale(double v) {
    // Compares with a tolerance, since values from the slider may miss 1.0 by a rounding error.
    // 0.9995 counts as default, while one grid step away, 1.05, does not.
    return std::abs(v - 1.0) < 0.001;
}

}  // namespace

// The window zoom follows the thumb only in its labels; the window zooms once, on release.
QWidget* interfaceScaleControl(AppState& state) {
    auto* block =
        new ScaleSliderBlock(KitIcon::search, QStringLiteral("Interface scale"),
                             QStringLiteral("Text, icons and spacing (applies when you release)"), 0.75, 2.0);
    // Holds the thumb's value during a drag and is empty otherwise. It is shared because each
    // callback keeps its own copy of the pointer and all must see the same drag.
    auto drag = std::make_shared<std::optional<double>>();
    AppState* s = &state;
    QPointer<ScaleSliderBlock> ref(block);
    const auto refresh = [ref, s, drag] {
        if (!ref) return;
        const double value = s->uiScaleProvider().state();
        // Shows the drag position if there is one, but decides about "Reset" by the stored scale.
        // With 1.0 stored and the thumb at 1.5, the label follows the thumb and "Reset" stays
        // hidden until release.
        ref->show(drag->value_or(value), atDefaultScale(value));
        const UiScale* zoom = UiScale::maybeOf(ref);
        // The window can be too small for the chosen scale; the description then names the scale
        // in effect, which differs from the one on the slider.
        if (zoom && zoom->info().limitedByWindow()) {
            ref->setDescription(QStringLiteral("Limited to ") + scalePercent(zoom->info().effectiveScale) +
                                QStringLiteral(" by this window size. Enlarge the window for more"));
        } else {
            ref->setDescription(QStringLiteral("Text, icons and spacing (applies when you release)"));
        }
    };
    block->onReset = [s] { applySetting(s->uiScaleProvider().reset()); };
    block->onChangeStart = [drag, refresh](double v) {
        *drag = v;
        refresh();
    };
    block->onChanged = [drag, refresh, s](double v) {
        // During a drag only the labels change. Zooming at once would resize the slider under the
        // pointer. A change without a press has no release to wait for, so it is saved straight
        // away.
        if (drag->has_value()) {
            *drag = v;
            refresh();
        } else {
            applySetting(s->uiScaleProvider().setScale(v));
        }
    };
    block->onChangeEnd = [drag, s](double v) {
        // Emptied before saving, so that the refresh caused by the holder's change reads the
        // stored scale and not the finished drag.
        drag->reset();
        applySetting(s->uiScaleProvider().setScale(v));
    };
    QObject::connect(&state.uiScaleProvider(), &StateHolder::changed, block, refresh);
    refresh();
    return block;
}

// Unlike the interface scale, this one saves on every movement of the thumb, so no drag state is
// needed and the start and end callbacks stay unset. The observer feeds the stored value back into
// label, slider and "Reset". The holder is kept as a plain pointer and must outlive the block.
QWidget* followingScaleControl(ScaleNotifier& holder, KitIcon icon, const QString& title,
                               const QString& description, double min, double max) {
    auto* block = new ScaleSliderBlock(icon, title, description, min, max);
    ScaleNotifier* h = &holder;
    block->onReset = [h] { applySetting(h->reset()); };
    block->onChanged = [h](double v) { applySetting(h->setScale(v)); };
    holder.observe(block, [block](double v) { block->show(v, atDefaultScale(v)); });
    return block;
}

QWidget* chatTextScaleControl(AppState& state) {
    return followingScaleControl(state.chatTextScaleProvider(), KitIcon::info,
                                 QStringLiteral("Chat text size"),
                                 QStringLiteral("Message text and the box you type in"), 0.8, 2.0);
}

QWidget* reduceMotionControl(AppState& state) {
    AppState* s = &state;
    // The stored mode is an AsyncValue that may not hold a value yet; until it does, the segment
    // stands on "Auto".
    auto* motion = TriStateSegment::of<ReduceMotionMode>(
        state.reduceMotionProvider().valueOr(ReduceMotionMode::automatic),
        {{ReduceMotionMode::automatic, QStringLiteral("Auto")},
         {ReduceMotionMode::on, QStringLiteral("On")},
         {ReduceMotionMode::off, QStringLiteral("Off")}},
        [s](ReduceMotionMode mode) { applySetting(s->reduceMotionProvider().setMode(mode)); });
    motion->setObjectName(QStringLiteral("segment:reduceMotion"));
    state.reduceMotionProvider().observe(motion, [motion](const AsyncValue<ReduceMotionMode>& v) {
        // The same fallback applies on later updates, so an update without a value puts the
        // segment back on "Auto".
        motion->setEnum(v.valueOr(ReduceMotionMode::automatic));
    });
    auto* block = new QWidget();
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(settingsHeaderRow(KitIcon::info, QStringLiteral("Reduce motion"),
                                        QStringLiteral("Auto follows your system setting")));
    column->addWidget(motion);
    return block;
}

QWidget* reduceTransparencyRow(AppState& state) {
    AppState* s = &state;
    auto* transparency =
        new SettingsToggleRow(KitIcon::monitor, QStringLiteral("Reduce transparency"),
                              QStringLiteral("Turn off background blur and glass effects"), false,
                              [s](bool on) { applySetting(s->reduceTransparencyProvider().setEnabled(on)); });
    state.reduceTransparencyProvider().observe(transparency, [transparency](const AsyncValue<bool>& v) {
        transparency->setValue(v.valueOr(false));
    });
    return transparency;
}

}  // namespace tarvex

#include "moc_look_controls.cpp"
