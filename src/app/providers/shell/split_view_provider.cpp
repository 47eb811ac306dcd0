#include "app/providers/shell/split_view_provider.h"

#include <algorithm>
#include <cmath>

namespace tarvex {

int SplitViewState::leftWeight() const {
    return static_cast<int>(std::lround(dividerPosition * 1000));
}
int SplitViewState::rightWeight() const {
    return static_cast<int>(std::lround((1 - dividerPosition) * 1000));
}

void SplitViewNotifier::openSplit() {
    update([](SplitViewState s) {
        s.rightPane = PaneContext{};
        s.focusedPane = 1;
        return s;
    });
}

void SplitViewNotifier::closeSplit() {
    setState({});
}

void SplitViewNotifier::closePane(int pane) {
    if (!state().isSplit()) return;
    SplitViewState next;
    if (pane == 0) next.pendingMigration = state().rightPane;
    setState(next);
}

void SplitViewNotifier::togglePane(int pane) {
    if (state().isSplit()) {
        closePane(pane);
    } else {
        openSplit();
    }
}

void SplitViewNotifier::setFocus(int pane) {
    if (pane == state().focusedPane) return;
    update([pane](SplitViewState s) {
        s.focusedPane = pane;
        return s;
    });
}

void SplitViewNotifier::setDividerPosition(double fraction) {
    // A drag over a zero-width area gives no number; the divider stays where it is.
    if (!std::isfinite(fraction)) return;
    update([fraction](SplitViewState s) {
        s.dividerPosition = std::clamp(fraction, SplitViewState::kMinDivider, SplitViewState::kMaxDivider);
        return s;
    });
}

void SplitViewNotifier::navigateRightToPeer(const QString& peerId) {
    update([&peerId](SplitViewState s) {
        s.rightPane = PaneContext{std::nullopt, std::nullopt, peerId, false};
        return s;
    });
}

void SplitViewNotifier::navigateRightToServer(const QString& serverId, std::optional<QString> channelId) {
    update([&](SplitViewState s) {
        s.rightPane = PaneContext{serverId, std::move(channelId), std::nullopt, false};
        return s;
    });
}

void SplitViewNotifier::setRightChannel(const QString& channelId) {
    if (!state().isSplit()) return;
    update([&channelId](SplitViewState s) {
        s.rightPane->channelId = channelId;
        s.rightPane->settingsOpen = false;
        return s;
    });
}

void SplitViewNotifier::clearPendingMigration() {
    if (!state().pendingMigration) return;
    update([](SplitViewState s) {
        s.pendingMigration.reset();
        return s;
    });
}

}  // namespace tarvex

#include "moc_split_view_provider.cpp"
