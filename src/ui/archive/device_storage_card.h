#pragma once
// The "This Device" part of a server's storage dashboard: what this installation keeps on disk by
// kind (and the downloads of the server's channels), each with the clean-up that frees it after
// a confirmation. The figures are the core's breakdown and the GIF thumbnail cache's size, and
// reload once a clean-up is done.

#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

#include "core/providers/servers/channel_list_notifier.h"
#include "core/providers/base/future_notifier.h"
#include "tarvex/wire/records.h"

class QVBoxLayout;

namespace tarvex {

class AppState;

class DeviceStorageCard : public QWidget {
    Q_OBJECT
  public:
    DeviceStorageCard(AppState& state, QString serverId, QWidget* parent = nullptr);

  private:
    void rebuild();
    QWidget* row(const QString& label, qint64 bytes, const QString& name, std::function<void()> clear = {},
                 const QString& clearLabel = QStringLiteral("Clear"));
    // Asks first; then runs the clean-up and says what it freed.
    QCoro::Task<void> confirmAndRun(QString title, QString text, std::function<QCoro::Task<qint64>()> work);

    AppState& _state;
    QString _serverId;
    QVBoxLayout* _column;
    std::shared_ptr<FutureNotifier<wire::StorageBreakdown>> _breakdown;
    std::shared_ptr<FutureNotifier<qint64>> _gifCache;
    std::shared_ptr<FutureNotifier<ChannelMap>> _channels;
};

}  // namespace tarvex
