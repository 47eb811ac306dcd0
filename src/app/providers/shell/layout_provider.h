#pragma once
// The desktop layout: classic panes or the dock. Readable at once (dock until loaded).

#include "app/providers/base/preference_notifier.h"

namespace tarvex {

enum class LayoutMode { classic, dock };

class LayoutModeNotifier : public SyncPreferenceNotifier<LayoutMode> {
  public:
    explicit LayoutModeNotifier(QObject* parent = nullptr)
        : SyncPreferenceNotifier<LayoutMode>("layout_mode", LayoutMode::dock, parent) {}

    // Exactly "classic" gives classic, anything else the dock; a failed read keeps the value.
    QCoro::Task<void> load();
    // Publishes at once; a failed save reaches the caller and the new mode stays.
    QCoro::Task<void> setMode(LayoutMode mode);
};

}  // namespace tarvex
