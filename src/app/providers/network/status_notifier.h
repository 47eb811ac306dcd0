#pragma once
// The service notice (an incident, a maintenance window, an announcement) read from the status
// address the user names: fetched through the core at start and every minute, with the notice
// the user dismissed remembered under "dismissed_status_id". A failed fetch clears the notice
// and marks the feed unreadable.

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/providers/base/state_holder.h"

class QTimer;

namespace tarvex {

enum class StatusLevel { operational, info, maintenance, warning, critical };

// Trimmed and lower-cased: "info", "maintenance", "warning", "critical"; anything else, or none,
// is operational.
StatusLevel statusLevelFromString(const std::optional<QString>& text);

// An empty text or one that is no ISO-8601 date and time gives none; a time without a zone is
// taken as UTC.
std::optional<QDateTime> parseUntilUtc(const QString& text);

struct SystemStatus {
    QString id;
    StatusLevel level = StatusLevel::operational;
    QString title;
    QString message;
    std::optional<QDateTime> untilUtc;
    QString untilLabel;
    QString link;
    QString linkLabel;
    bool dismissible = true;

    bool hasContent() const { return !title.isEmpty() || !message.isEmpty(); }
    // Throws when a key holds a value of the wrong type.
    static SystemStatus fromJson(const QJsonObject& object);
    bool operator==(const SystemStatus&) const = default;
};

// Stands for "the notice without an id was dismissed"; no real id can equal it.
QString sessionDismissMarker();

struct StatusState {
    SystemStatus status;
    bool hasFetched = false;
    QString dismissedId;
    // The address fetched from; empty when the user named none.
    QString feedUrl;
    bool addressLoaded = false;
    // The last fetch failed (no answer, an error status, not a status document): the notice is
    // gone, and the screens say the feed cannot be read rather than that all is well.
    bool unreadable = false;

    bool showBanner() const;
    bool operator==(const StatusState&) const = default;
};

class StatusNotifier : public StateNotifier<StatusState> {
    Q_OBJECT
  public:
    static constexpr int kPollMs = 60000;

    // One per process, like the core it reads through.
    static StatusNotifier& instance();
    explicit StatusNotifier(QObject* parent = nullptr);
    ~StatusNotifier() override;

    // Reads the address and the dismissed id, fetches once and then every minute.
    QCoro::Task<void> start();
    QCoro::Task<void> loadDismissed();
    QCoro::Task<void> dismissCurrent();
    // Saves the address (empty turns the notice off) and fetches from it; throws a clear error
    // for anything but https.
    QCoro::Task<void> setFeedUrl(QString address);
    QCoro::Task<void> fetch();

  private:
    QTimer* _timer;
    std::optional<QString> _lastBody;
};

}  // namespace tarvex
