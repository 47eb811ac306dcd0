#pragma once
// The split view of the dock layout: a second conversation pane beside the main one. Nothing of it
// is stored, so every start begins unsplit. The left pane follows the ordinary selection; the
// right pane shows the context held here, and the focused pane decides where navigation goes.

#include <QString>
#include <optional>

#include "app/providers/base/state_holder.h"

namespace tarvex {

// What the right pane shows: a server's channel (the channel may be none), a direct conversation
// (only a peer id), or nothing yet (all none).
struct PaneContext {
    std::optional<QString> serverId;
    std::optional<QString> channelId;
    std::optional<QString> peerId;
    bool settingsOpen = false;

    bool isEmpty() const { return !serverId && !channelId && !peerId; }
    bool operator==(const PaneContext&) const = default;
};

struct SplitViewState {
    static constexpr double kDefaultDivider = 0.5;
    static constexpr double kMinDivider = 0.3;
    static constexpr double kMaxDivider = 0.7;

    std::optional<PaneContext> rightPane;      // none: not split
    double dividerPosition = kDefaultDivider;  // the left pane's share of the split area
    int focusedPane = 0;                       // 0 left, 1 right
    // Set when the left pane closed while split: what the main view must take over.
    std::optional<PaneContext> pendingMigration;

    bool isSplit() const { return rightPane.has_value(); }
    // Navigation goes to the right pane.
    bool rightPaneFocused() const { return isSplit() && focusedPane == 1; }
    // The panes' layout weights out of 1000, each rounded to the nearest whole number.
    int leftWeight() const;
    int rightWeight() const;

    bool operator==(const SplitViewState&) const = default;
};

class SplitViewNotifier : public StateNotifier<SplitViewState> {
    Q_OBJECT
  public:
    explicit SplitViewNotifier(QObject* parent = nullptr) : StateNotifier({}, parent) {}

    // An empty right pane, focused; divider and pending migration stay.
    void openSplit();
    void closeSplit();
    // Closing the left pane (0) ends the split and leaves the right pane as the pending
    // migration; any other pane ends the split. Nothing happens while unsplit.
    void closePane(int pane);
    // A pane's split toggle: opens the split while unsplit, else closes that pane.
    void togglePane(int pane);
    void setFocus(int pane);
    // Clamped to 0.3..0.7.
    void setDividerPosition(double fraction);
    // Fill the right pane (opening the split when needed); focus and divider stay.
    void navigateRightToPeer(const QString& peerId);
    void navigateRightToServer(const QString& serverId, std::optional<QString> channelId = std::nullopt);
    // Only while split.
    void setRightChannel(const QString& channelId);
    void clearPendingMigration();
};

}  // namespace tarvex
