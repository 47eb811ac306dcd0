#pragma once
// The desktop's start page: the user's own profile and counts on the left, the recent direct
// conversations in the centre and, from 720 pixels on, the network column on the right (the
// connection, friends by connection state, the relay in use with its figures, naming the relay
// the next start uses).

#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "app/providers/network/connection_status_notifier.h"
#include "app/providers/network/relay_network_notifier.h"
#include "ui/common/dashboards/network_figures.h"
#include "ui/common/dashboards/status_views.h"

class QLabel;
class QVBoxLayout;

class QScrollArea;

namespace tarvex {

class AppState;
struct RelayBandwidth;
class StatusDot;
class HomeStatusCard;
class NewsPanel;
class ScreenRegistry;
class ShellNavigator;
class TarvexTextField;

// Left and right column widths for a dashboard `width` wide; no right column below 720.
std::pair<double, std::optional<double>> dashboardColumnWidths(double width);

// The network column's friends, each in one group: encrypted (a device of theirs holds an
// encrypted session), a connection in progress (the status of the device it was taken from; a
// friend online without one is in key exchange), or offline.
struct FriendGroups {
    std::vector<QString> encrypted;
    std::vector<PeerConnectionStatus> inProgress;
    std::vector<QString> offline;
};
FriendGroups groupFriends(const std::vector<QString>& friendIds, const std::set<QString>& encryptedPeers,
                          const std::map<QString, PeerConnectionStatus>& statuses,
                          const std::set<QString>& onlineIdentities,
                          const std::function<QString(const QString&)>& identityOf);
// "Connected", "Requesting keys...", "Session created" or "Encrypting...".
QString connectionProgressText(const PeerConnectionStatus& status);
class NetworkColumn : public QWidget {
    Q_OBJECT
  public:
    explicit NetworkColumn(AppState& state, QWidget* parent = nullptr);
    ~NetworkColumn() override;

    TarvexTextField* relayField() const { return _relayField; }
    TarvexTextField* statsField() const { return _statsField; }
    NewsPanel* newsPanel() const { return _news; }
    // The daily relay data meter; none while the relay reports no budget or nothing used.
    DailyUsageMeter* usageMeter() const;
    // The relay server's RAM and bandwidth bars; none while it reports no such figures.
    QList<StatBar*> statBars() const;
    void saveRelay();
    void saveStatsAddress();

  private:
    void refresh();
    void refreshFriends();
    void refreshMeter();
    void refreshStatBars(const RelayStats& stats);

    AppState& _state;
    QWidget* _summaryDot;
    QLabel* _summary;
    QLabel* _reachable;
    QVBoxLayout* _friends;
    QLabel* _relayLine;
    QLabel* _restart;
    QLabel* _stats;
    QWidget* _meterBox;
    QWidget* _statBars;
    std::optional<RelayStats> _barsShow;
    QLabel* _online;
    NewsPanel* _news;
    TarvexTextField* _relayField;
    TarvexTextField* _statsField;
};

class HomeDashboard : public QWidget {
    Q_OBJECT
  public:
    HomeDashboard(AppState& state, ShellNavigator& navigator, QWidget* parent = nullptr);

    NetworkColumn* networkColumn() const { return _network; }
    HomeStatusCard* statusCard() const { return _statusCard; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void refresh();
    void refreshProfile();
    void refreshStats();
    void refreshRecent();
    void countDmMessages();
    void applyWidths();

    AppState& _state;
    ShellNavigator& _navigator;
    QWidget* _left;
    QScrollArea* _leftScroll;
    QWidget* _avatarSlot;
    QString _avatarFor;
    QVBoxLayout* _profile;
    HomeStatusCard* _statusCard;
    QVBoxLayout* _stats;
    QVBoxLayout* _idSlot;
    std::optional<quint32> _dmMessages;
    QWidget* _recentBox;
    QVBoxLayout* _recent;
    QWidget* _rightDivider;
    QWidget* _rightBox;
    QScrollArea* _rightScroll;
    NetworkColumn* _network;
};

void registerHomeDashboard(ScreenRegistry& registry);

}  // namespace tarvex
