#pragma once
// The network column's news: the first two posts of the feed, the installed version and, when the
// release manifest offers another build, the latest one (which opens the settings on Updates),
// and a refresh of both. Without a news address it says so and offers to name one.

#include <QWidget>

class QVBoxLayout;

namespace tarvex {

class AppState;

class NewsPanel : public QWidget {
    Q_OBJECT
  public:
    explicit NewsPanel(AppState& state, QWidget* parent = nullptr);
    // Refreshes the feed and the update check together; a failed feed shows the toast.
    void refresh();

  private:
    void rebuild();
    QWidget* refreshControl();

    AppState& _state;
    QVBoxLayout* _column;
    QWidget* _content = nullptr;
};

}  // namespace tarvex
