#pragma once
// The storage dashboard of one server's shared vault: what the members pledged and use, the
// user's own pledge, the retention policy, the health of the vault's shards, and what this
// device keeps on disk with its clean-up (the shared `StorageBreakdownView`).

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>

#include "app/providers/base/future_notifier.h"
#include "app/providers/servers/server_families.h"
#include "tarvex/wire/records.h"

class QVBoxLayout;

namespace tarvex {

class AppState;
class ValueTransition;

// A rounded usage bar: the fill covers the fraction (clamped to 0..1) of the border-coloured
// track, in the accent colour, warning above 0.7 and danger above 0.9. A new fraction moves the
// fill there over 500 ms, at once while motion is reduced.
class StorageUsageBar : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kMoveMs = 500;
    explicit StorageUsageBar(double fraction, QWidget* parent = nullptr);
    void setFraction(double fraction);
    double fraction() const { return _fraction; }
    double shownFraction() const;
    QColor fillColor() const;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    double _fraction;
    ValueTransition* _fill;
};

// The bars of a view that is rebuilt whole: a bar made again for a slot moves on from where the
// bar it replaces stood; the first one of a slot shows its value at once.
class StorageBarSlots {
  public:
    StorageUsageBar* bar(const QString& slot, double fraction);

  private:
    std::map<QString, QPointer<StorageUsageBar>> _bars;
    std::map<QString, double> _targets;
};

class StorageDashboardContent : public QWidget {
    Q_OBJECT
  public:
    StorageDashboardContent(AppState& state, QString serverId, QWidget* parent = nullptr);

    int memberCount() const;
    // Loads the figures, the retention settings and the free space again.
    QCoro::Task<void> loadData();

  private:
    void rebuild();
    QWidget* section(const QString& title, QWidget* body);
    QWidget* usageBar(const QString& slot, double fraction);
    QWidget* serverOverview(int members);
    QWidget* yourStorage();
    QWidget* retentionPolicy();
    QWidget* vaultHealth(int members);
    QWidget* memberPledges(int members);
    QCoro::Task<void> editPledge();
    void editRetention(const QString& key, const QString& current);
    QCoro::Task<void> applyRetention(QString key, QString value);

    AppState& _state;
    QString _serverId;
    std::optional<wire::StorageStatsFfi> _stats;
    QString _retentionFiles = QStringLiteral("365d");
    QString _retentionMessages = QStringLiteral("365d");
    quint64 _freeBytes = 0;
    QVBoxLayout* _column;
    StorageBarSlots _bars;
    std::shared_ptr<FutureNotifier<MemberList>> _members;
    std::shared_ptr<FutureNotifier<QString>> _role;
};

// The pledge dialog both storage views ask: whole megabytes from 512 on ("Save" does nothing
// below), none when cancelled.
QCoro::Task<std::optional<quint64>> askStoragePledge(QWidget* context, QString initial);

void showStorageDashboardDialog(QWidget* context, AppState& state, const QString& serverId);

}  // namespace tarvex
