#pragma once
// The relay the user names and what is known of it: the relay the next start uses
// ("relay_domain", the one in use until a restart), the saved relays ("relay_domain_list"), the
// address the relay's statistics are read from ("relay_stats_url"), and the figures of the last
// read. Any DHT node of the network serves as a relay; one run with an HTTP proxy port answers its
// statistics as a JSON object (its known nodes and stored values); a relay that also reports
// memory, bandwidth and online users has those shown too.

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/providers/base/state_holder.h"

class QNetworkAccessManager;
class QTimer;

namespace tarvex {

struct RelayStats {
    qint64 memTotalKb = 0;
    qint64 memUsedKb = 0;
    double rxMbps = 0;
    double txMbps = 0;
    qint64 bandwidthCapMbps = 1000;
    qint64 onlineUsers = 0;
    // A DHT node's own figures.
    qint64 knownNodes = 0;
    qint64 networkSize = 0;
    qint64 storedValues = 0;
    qint64 storageBytes = 0;
    qint64 ongoingOps = 0;
    std::optional<QDateTime> fetchedAt;
    int generation = 0;

    // Reads a statistics reply; a value that is not a number throws.
    static RelayStats fromJson(const QJsonObject& object);
    double bandwidthUsagePercent() const;
    QString bandwidthLabel() const;
    double memUsagePercent() const;
    QString memLabel() const;
    bool isFresh(const QDateTime& now = QDateTime::currentDateTime()) const;
    bool hasNodeFigures() const { return knownNodes > 0 || storedValues > 0 || networkSize > 0; }
    bool hasServerFigures() const { return memTotalKb > 0 || rxMbps > 0 || txMbps > 0 || onlineUsers > 0; }
    bool operator==(const RelayStats&) const = default;
};

struct RelayNetworkState {
    // The relay this run uses.
    QString relayInUse;
    // The relay the next start uses; empty when none that resolves is named.
    QString relayNamed;
    QStringList savedRelays;
    QString statsUrl;
    RelayStats stats;
    std::optional<QString> statsError;
    bool loaded = false;
    bool restartNeeded() const { return loaded && !relayNamed.isEmpty() && relayNamed != relayInUse; }
    bool operator==(const RelayNetworkState&) const = default;
};

// "host" or "host:port" with a port of 1..65535; the text trimmed.
bool isRelayAddress(const QString& text);

// Whether `relay` names a relay the node can reach. The default of a build that runs no public
// relay lies in a domain that never resolves: with it (or none) no relay is set, and the node
// reaches only the peers on this computer and the local network.
bool relayIsSet(const QString& relay);
// What the screens say where a relay would be named while none is set, and what to do about it.
QString noRelayText();
QString noRelayAdvice();

class RelayNetworkNotifier : public StateNotifier<RelayNetworkState> {
    Q_OBJECT
  public:
    static constexpr int kPollMs = 7000;
    static constexpr int kTimeoutMs = 10000;

    explicit RelayNetworkNotifier(QObject* parent = nullptr);
    ~RelayNetworkNotifier() override;

    // Reads the three settings; `inUse` is the relay the start-up sequence handed to the core.
    QCoro::Task<void> load(QString inUse);
    // Saves the relay for the next start and adds it to the saved relays. Throws a clear error
    // for text that is not a relay address.
    QCoro::Task<void> nameRelay(QString address);
    // Saves the statistics address; empty turns the statistics off. Only http and https.
    QCoro::Task<void> setStatsUrl(QString url);
    // Polling runs while at least one view watches and the window is not hidden (to the tray or
    // minimised); showing the window again reads the figures at once.
    void watch();
    void unwatch();
    void setWindowHidden(bool hidden);
    bool polling() const;
    void fetchNow();

  private:
    QNetworkAccessManager* _network;
    QTimer* _timer;
    int _watchers = 0;
    bool _hidden = false;
    void followPolling(bool fetchAtStart);
};

}  // namespace tarvex
