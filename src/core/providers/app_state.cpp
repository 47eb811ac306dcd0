#include "app_state.h"

namespace tarvex {

AppState::AppState(QObject* parent) : QObject(parent) {
    _autoDownloadThreshold.attachOverrides(_autoDownloadOverrides);
    _autoDownloadOverrides.attachThreshold(_autoDownloadThreshold);
    _unread.noteSeen = [this](const QString& key, const std::optional<QString>& previous) {
        _unreadMarker.noteSeen(key, previous);
    };
    _overallConnection = std::make_unique<DerivedValue<OverallConnection>>(
        std::initializer_list<StateHolder*>{&_node, &_connectionStatus},
        [this] { return overallConnection(_node.state().status, _connectionStatus.state().relay); });
}

AppState::~AppState() = default;

}  // namespace tarvex
