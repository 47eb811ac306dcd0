#pragma once
// The phone's labels page of one server: the labels as chips the user taps to wear or take off
// their own cosmetic ones (access labels are given by staff), and for Manage Roles a list of every
// label with assign, edit and delete and "New label". The labels load and change through the
// desktop Labels tab's `ServerLabelsEditor` and its dialogs.

#include <QWidget>
#include <memory>

class QVBoxLayout;

namespace tarvex {

class AppState;
class ServerLabelsEditor;
template <typename T>
class FutureNotifier;

class MobileServerLabels : public QWidget {
    Q_OBJECT
  public:
    MobileServerLabels(AppState& state, const QString& serverId, QWidget* parent = nullptr);

  private:
    void rebuild();

    AppState& _state;
    QString _serverId;
    QVBoxLayout* _column;
    ServerLabelsEditor* _editor;
    std::shared_ptr<FutureNotifier<std::uint32_t>> _mask;
};

}  // namespace tarvex
