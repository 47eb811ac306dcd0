#pragma once
// The archive tab's main pane: the title, the "My Data" and "Imported Archives" pills, and the
// page of the chosen one.

#include <QWidget>

class QVBoxLayout;

namespace tarvex {

class AppState;
class SelectorPill;

class ArchiveDashboard : public QWidget {
    Q_OBJECT
  public:
    explicit ArchiveDashboard(AppState& state, QWidget* parent = nullptr);

  private:
    void sync();

    AppState& _state;
    SelectorPill* _myData;
    SelectorPill* _imported;
    QVBoxLayout* _body;
    int _shown = -1;
};

}  // namespace tarvex
