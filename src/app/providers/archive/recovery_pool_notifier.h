#pragma once
// The one recovery pool this installation takes part in, if any: who started it, its members, the
// core's figures and the files recovered so far. Fed by the event hub; the join dialog and the
// dashboard confirm a join and clear a finished pool.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "app/providers/base/state_holder.h"

namespace tarvex {

struct RecoveredFile {
    QString contentId;
    bool operator==(const RecoveredFile&) const = default;
};

struct RecoveryPoolState {
    QString serverId;
    QString inviteLink;
    QStringList memberPeerIds;
    int totalFiles = 0;
    int reconstructable = 0;
    int partial = 0;
    int noShards = 0;
    double overallProgress = 0;
    bool isInitiator = false;
    bool isActive = true;
    bool isPending = false;
    std::vector<RecoveredFile> recoveredFiles;

    bool operator==(const RecoveryPoolState&) const = default;
};

class RecoveryPoolNotifier : public StateNotifier<std::optional<RecoveryPoolState>> {
    Q_OBJECT
  public:
    explicit RecoveryPoolNotifier(QObject* parent = nullptr) : StateNotifier(std::nullopt, parent) {}

    // True while a running pool belongs to `serverId`.
    bool activeFor(const QString& serverId) const;

    void onPoolCreated(const QString& serverId, const QString& inviteLink);
    void onPoolJoinedPending(const QString& serverId);
    void onMemberJoined(const QString& serverId, const QString& peerId);
    void onMemberLeft(const QString& serverId, const QString& peerId);
    void onStatus(const QString& serverId, int totalFiles, int reconstructable, int partial, int noShards,
                  double progress);
    void onFileRecovered(const QString& serverId, const QString& contentId);
    void onPoolStopped(const QString& serverId);
    void confirmJoin();
    void clear();

  private:
    template <typename F>
    void changeFor(const QString& serverId, F&& edit);
};

}  // namespace tarvex
