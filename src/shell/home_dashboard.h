#pragma once
// The desktop's start page: the user's own profile and counts on the left, the recent direct
// conversations in the centre and, from 720 pixels on, the network column on the right (the
// connection, friends by connection state, the relay in use with its figures, naming the relay
// the next start uses).

#include <QWidget>
#include <optional>
#include <utility>

class QLabel;
class QVBoxLayout;

namespace tarvex {

class AppState;
class DailyUsageMeter;
class HomeStatusCard;
class NewsPanel;
class ScreenRegistry;
class ShellNavigator;
class TarvexTextField;

// Left and right column widths for a dashboard `width` wide; no right column below 720.
std::pair<double, std::optional<double>> dashboardColumnWidths(double width);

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
    void saveRelay();
    void saveStatsAddress();

  private:
    void refresh();
    void refreshMeter();

    AppState& _state;
    QLabel* _summary;
    QLabel* _reachable;
    QLabel* _friends;
    QLabel* _relayLine;
    QLabel* _restart;
    QLabel* _stats;
    QWidget* _meterBox;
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
    void applyWidths();

    AppState& _state;
    ShellNavigator& _navigator;
    QWidget* _left;
    QLabel* _name;
    QLabel* _counts;
    HomeStatusCard* _statusCard;
    QWidget* _recentBox;
    QVBoxLayout* _recent;
    QWidget* _rightDivider;
    QWidget* _rightBox;
    NetworkColumn* _network;
};

void registerHomeDashboard(ScreenRegistry& registry);

}  // namespace tarvex
