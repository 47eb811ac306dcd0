#pragma once
// A server's labels as the labels pages edit them: the labels and which of them the user wears,
// the user's own cosmetic labels put on and taken off, and (for Manage Roles) labels created,
// changed and deleted. The desktop's Labels tab and the phone's labels page both use it.

#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/providers/servers/server_families.h"
#include "label_dialogs.h"

class QWidget;

namespace tarvex {

class AppState;

class ServerLabelsEditor : public QObject {
  public:
    // Lives as a child of `context`, over which its toasts show; `changed` runs on every change.
    ServerLabelsEditor(AppState& state, QString serverId, QWidget* context, std::function<void()> changed);

    // Null until the first load has ended (an empty list when it failed).
    const std::optional<LabelList>& labels() const { return _labels; }
    bool wears(const QString& labelId) const { return _mine.contains(labelId); }

    void reload();
    // An access label is given by staff only: it says so instead.
    void toggleOwn(const QString& labelId, bool access);
    void save(std::optional<QString> labelId, LabelDraft draft);
    void remove(const QString& labelId);

  private:
    QCoro::Task<void> load();
    QCoro::Task<void> runToggle(QString labelId);
    QCoro::Task<void> runSave(std::optional<QString> labelId, LabelDraft draft);
    QCoro::Task<void> runRemove(QString labelId);
    QCoro::Task<void> runChange(QCoro::Task<wire::Unit> call);

    AppState& _state;
    QString _serverId;
    QWidget* _context;
    std::function<void()> _changed;
    std::optional<LabelList> _labels;
    QSet<QString> _mine;
};

// The labels as chips the user taps to wear or take off their own (named `namePrefix` and the
// label's name).
QWidget* ownLabelChips(ServerLabelsEditor& editor, const LabelList& labels, const QString& namePrefix);

}  // namespace tarvex
