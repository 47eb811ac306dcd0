#pragma once
// The window zoom, the chat text scale and the side-panel scale, with the helpers of their
// sliders and of the zoom indicator.

#include <string>

#include "app/providers/base/preference_notifier.h"

namespace tarvex {

class ScaleNotifier : public SyncPreferenceNotifier<double> {
  public:
    struct Spec {
        const char* key;
        double low;
        double high;
        double tolerance;  // a new value closer than this to the current one changes nothing
        const char* loadFailure;
        const char* saveFailure;
    };

    explicit ScaleNotifier(Spec spec, QObject* parent = nullptr)
        : SyncPreferenceNotifier<double>(spec.key, 1.0, parent), _spec(spec) {}

    double low() const { return _spec.low; }
    double high() const { return _spec.high; }

    // A missing or empty text keeps the value; a clamped value is not written back.
    QCoro::Task<void> load();
    QCoro::Task<void> setScale(double factor);
    QCoro::Task<void> reset() { return setScale(1.0); }

  private:
    Spec _spec;
};

class UiScaleNotifier : public ScaleNotifier {
  public:
    static constexpr double kStep = 0.05;
    explicit UiScaleNotifier(QObject* parent = nullptr)
        : ScaleNotifier({"ui_scale", 0.75, 2.0, 0.0, "uiScale.load() failed: ", "uiScale save failed: "},
                        parent) {}
    // Snaps the zoom to the 0.05 grid, then moves it by `steps` grid steps.
    QCoro::Task<void> nudge(int steps);
};

class ChatTextScaleNotifier : public ScaleNotifier {
  public:
    explicit ChatTextScaleNotifier(QObject* parent = nullptr)
        : ScaleNotifier({"chat_text_scale", 0.8, 2.0, 0.0,
                         "chatTextScale.load() failed: ", "chatTextScale save failed: "},
                        parent) {}
};

class PanelScaleNotifier : public ScaleNotifier {
  public:
    explicit PanelScaleNotifier(QObject* parent = nullptr)
        : ScaleNotifier(
              {"panel_scale", 0.8, 1.4, 0.001, "panelScale.load() failed: ", "panelScale save failed: "},
              parent) {}
};

// "125%" for 1.25.
std::string scalePercentLabel(double factor);
// The number of 0.05 slider steps between two bounds.
int scaleDivisions(double low, double high);

}  // namespace tarvex
