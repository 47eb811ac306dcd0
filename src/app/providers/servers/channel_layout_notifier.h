#pragma once
// The selected server's channel layout as the JSON text the server keeps ("[]" at start), and the
// rule that turns a stored layout into the one the sidebar shows. A local edit shows at once and
// goes to the core; for 1500 ms after the last edit, layouts of that server fetched or set from
// outside are ignored, so a reload that raced the edit cannot undo it on screen.

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <functional>
#include <map>
#include <optional>

#include "app/providers/servers/channel_list_notifier.h"
#include "app/models/layout_item.h"
#include "app/providers/base/state_holder.h"

namespace tarvex {

// The stored items without channels the map lacks, followed by the map's channels the items do
// not name, sorted by name (by code unit, so upper case first; equal names in channel id order).
QList<LayoutItem> effectiveLayoutFrom(const QList<LayoutItem>& items, const ChannelMap& channels);
QList<LayoutItem> effectiveLayout(const QString& layoutJson, const ChannelMap& channels);
// The first text channel of the effective layout.
std::optional<QString> firstTextChannelInLayout(const ChannelMap& channels, const QString& layoutJson);

class ChannelLayoutNotifier : public StateNotifier<QString> {
    Q_OBJECT
  public:
    static constexpr int kEditWindowMs = 1500;
    using Edit = std::function<QList<LayoutItem>(QList<LayoutItem>)>;

    explicit ChannelLayoutNotifier(QObject* parent = nullptr) : StateNotifier(QStringLiteral("[]"), parent) {}

    static QCoro::Task<QString> fetchLayout(QString serverId);
    // A failed fetch shows "[]"; skipped while an edit of that server is in flight.
    QCoro::Task<void> loadForServer(QString serverId);
    // A layout the caller fetched itself (a server switch); ignored for the server being edited.
    void setLayout(const QString& layoutJson, const QString& serverId);
    // Edits the effective layout of the current text; the save's failure is ignored (the next
    // reload brings the core's version).
    void mutate(const QString& serverId, const ChannelMap& channels, const Edit& edit);

    std::optional<QString> editInFlight() const { return _editing; }

  private:
    std::optional<QString> _editing;
    quint64 _generation = 0;
    // The generation of each server's last edit, so a fetch that an edit overtook is dropped.
    std::map<QString, quint64> _lastEdit;
};

}  // namespace tarvex
