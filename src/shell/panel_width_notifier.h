#pragma once
// The stored widths of the two resizable side panels, in logical pixels. Readable at once with
// the default; the start-up sequence loads the stored value.

#include "core/providers/preference_notifier.h"

namespace tarvex {

class PanelWidthNotifier : public SyncPreferenceNotifier<double> {
public:
    static constexpr double kDefault = 240;

    PanelWidthNotifier(std::string key, double low, double high, QObject* parent = nullptr)
        : SyncPreferenceNotifier<double>(std::move(key), kDefault, parent), _low(low), _high(high) {}

    double low() const { return _low; }
    double high() const { return _high; }
    double clamp(double width) const;
    QCoro::Task<void> load();
    // Clamps; a result at least half a pixel away from the current width is published and then
    // saved as whole pixels (a failed save is logged and the width stays).
    QCoro::Task<void> setWidth(double width);
    QCoro::Task<void> reset() { return setWidth(kDefault); }

private:
    double _low;
    double _high;
};

class ChannelSidebarWidthNotifier : public PanelWidthNotifier {
public:
    explicit ChannelSidebarWidthNotifier(QObject* parent = nullptr)
        : PanelWidthNotifier("channel_sidebar_width", 180, 460, parent) {}
};

class MemberPanelWidthNotifier : public PanelWidthNotifier {
public:
    explicit MemberPanelWidthNotifier(QObject* parent = nullptr)
        : PanelWidthNotifier("member_panel_width", 180, 420, parent) {}
};

}  // namespace tarvex
