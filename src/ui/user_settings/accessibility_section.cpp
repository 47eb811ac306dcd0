// The Accessibility category: window zoom (applied on release), chat text and side panel sizes,
// reduced motion and reduced transparency.

#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

#include "app/providers/app_state.h"
#include "section_support.h"
#include "settings_controls.h"
#include "settings_sections.h"
#include "theme/kit_scale.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_ui_scale.h"

namespace tarvex {

namespace {

QString percent(double value) {
    return QString::fromStdString(scalePercentLabel(value));
}

// A scale slider: header with the percentage and a reset while not at 100 %, the slider on a
// 0.05 grid, and the two end percentages.
class ScaleSliderBlock : public QWidget {
  public:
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
        column->addWidget(settingsHeaderRow(icon, title, description, trailing, &_description));
        _slider = new SettingsSlider(min, max, scaleDivisions(min, max), 1.0);
        column->addWidget(_slider);
        auto* ends = settingsRow(
            {settingsCaption(percent(min), 9), settingsStretch(), settingsCaption(percent(max), 9)});
        ends->setContentsMargins(4, 0, 4, 0);
        column->addWidget(ends);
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
        _value->setText(percent(std::clamp(value, _min, _max)));
        _reset->setVisible(!isDefault);
    }
    void setDescription(const QString& text) { _description->setText(text); }
    SettingsSlider* slider() const { return _slider; }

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

bool atDefault(double v) {
    return std::abs(v - 1.0) < 0.001;
}

// The window zoom follows the thumb only in its labels; the window zooms once, on release.
QWidget* interfaceScaleControl(AppState& state) {
    auto* block =
        new ScaleSliderBlock(KitIcon::search, QStringLiteral("Interface scale"),
                             QStringLiteral("Text, icons and spacing (applies when you release)"), 0.75, 2.0);
    auto drag = std::make_shared<std::optional<double>>();
    AppState* s = &state;
    QPointer<ScaleSliderBlock> ref(block);
    const auto refresh = [ref, s, drag] {
        if (!ref) return;
        const double value = s->uiScaleProvider().state();
        ref->show(drag->value_or(value), atDefault(value));
        const UiScale* zoom = UiScale::maybeOf(ref);
        if (zoom && zoom->info().limitedByWindow()) {
            ref->setDescription(QStringLiteral("Limited to ") + percent(zoom->info().effectiveScale) +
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
        if (drag->has_value()) {
            *drag = v;
            refresh();
        } else {
            applySetting(s->uiScaleProvider().setScale(v));
        }
    };
    block->onChangeEnd = [drag, s](double v) {
        drag->reset();
        applySetting(s->uiScaleProvider().setScale(v));
    };
    QObject::connect(&state.uiScaleProvider(), &StateHolder::changed, block, refresh);
    refresh();
    return block;
}

QWidget* followingScale(ScaleNotifier& holder, KitIcon icon, const QString& title, const QString& description,
                        double min, double max) {
    auto* block = new ScaleSliderBlock(icon, title, description, min, max);
    ScaleNotifier* h = &holder;
    block->onReset = [h] { applySetting(h->reset()); };
    block->onChanged = [h](double v) { applySetting(h->setScale(v)); };
    holder.observe(block, [block](double v) { block->show(v, atDefault(v)); });
    return block;
}

// A sample message drawn at the chat text scale.
QWidget* chatTextPreview(AppState& state) {
    auto* box = new SettingsCard(QString());
    box->setObjectName(QStringLiteral("chatTextPreview"));
    auto* author = new SettingsText(QStringLiteral("Tarvex"), 14, SettingsInk::primary, 600, false);
    auto* time = new SettingsText(QStringLiteral("Today at 12:34"), 12, SettingsInk::muted, 400, false);
    auto* body =
        new SettingsText(QStringLiteral("This is how your messages will look."), 14, SettingsInk::primary);
    box->add(settingsRow({author, time, settingsStretch()}));
    box->addGap(2);
    box->add(body);
    state.chatTextScaleProvider().observe(box, [author, time, body](double scale) {
        const double f = chatTextScaleFactor(scale);
        for (auto [label, size] : {std::pair{author, 14.0}, std::pair{time, 12.0}, std::pair{body, 14.0}}) {
            QFont font = label->font();
            font.setPixelSize(std::max(1, static_cast<int>(std::lround(KitScale::px(size) * f))));
            label->setFont(font);
        }
    });
    return box;
}

}  // namespace

QWidget* buildAccessibilitySection(AppState& state) {
    AppState* s = &state;
    auto* size = new SettingsCard(QStringLiteral("Display Size"), {interfaceScaleControl(state)});
    size->addGap(16);
    size->add(followingScale(state.chatTextScaleProvider(), KitIcon::info, QStringLiteral("Chat text size"),
                             QStringLiteral("Message text and the box you type in"), 0.8, 2.0));
    size->addGap(8);
    size->add(chatTextPreview(state));
    size->addGap(16);
    size->add(followingScale(state.panelScaleProvider(), KitIcon::people, QStringLiteral("Side panel size"),
                             QStringLiteral("Icons and names in the server, channel and member lists"), 0.8,
                             1.4));
    size->addGap(8);
    size->add(
        settingsCaption(QStringLiteral("Drag the edge between the channel list, the chat and the member list "
                                       "to make a panel wider or narrower. "
                                       "Double-click that edge to put it back.")));
    size->addGap(8);
    size->add(
        settingsCaption(QString::fromUtf8("Both stack on top of your system's own display scaling and text "
                                          "size. Ctrl + and Ctrl \u2212 zoom the "
                                          "interface, Ctrl 0 resets it.")));

    auto* motion = TriStateSegment::of<ReduceMotionMode>(
        state.reduceMotionProvider().valueOr(ReduceMotionMode::automatic),
        {{ReduceMotionMode::automatic, QStringLiteral("Auto")},
         {ReduceMotionMode::on, QStringLiteral("On")},
         {ReduceMotionMode::off, QStringLiteral("Off")}},
        [s](ReduceMotionMode mode) { applySetting(s->reduceMotionProvider().setMode(mode)); });
    motion->setObjectName(QStringLiteral("segment:reduceMotion"));
    state.reduceMotionProvider().observe(motion, [motion](const AsyncValue<ReduceMotionMode>& v) {
        motion->setEnum(v.valueOr(ReduceMotionMode::automatic));
    });
    auto* motionCard = new SettingsCard(
        QStringLiteral("Motion"), {settingsHeaderRow(KitIcon::info, QStringLiteral("Reduce motion"),
                                                     QStringLiteral("Auto follows your system setting"))});
    motionCard->addGap(12);
    motionCard->add(motion);

    auto* transparency =
        new SettingsToggleRow(KitIcon::monitor, QStringLiteral("Reduce transparency"),
                              QStringLiteral("Turn off background blur and glass effects"), false,
                              [s](bool on) { applySetting(s->reduceTransparencyProvider().setEnabled(on)); });
    state.reduceTransparencyProvider().observe(transparency, [transparency](const AsyncValue<bool>& v) {
        transparency->setValue(v.valueOr(false));
    });
    return settingsCardList(
        {size, motionCard, new SettingsCard(QStringLiteral("Transparency"), {transparency})});
}

}  // namespace tarvex
