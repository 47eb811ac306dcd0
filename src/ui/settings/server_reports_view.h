#pragma once
// The reports members made about other members of a server, for its owner, admins and moderators:
// whom, the reason, who reported and when, newest first. The desktop's Members tab and the phone's
// members page both show this list; it follows the server's report and member values, so a report
// that arrives shows at once.

#include <QString>
#include <QWidget>
#include <memory>

#include "app/providers/servers/server_families.h"

class QVBoxLayout;

namespace tarvex {

class AppState;
template <typename T>
class FutureNotifier;

// Owners, admins and moderators receive reports.
bool seesReports(const QString& viewerRole);
// "Spam · reported by Ann · 14:05" (the day too when it is not today).
QString reportDetailLine(const wire::ServerReportFfi& report, const QString& reporterName,
                         const QDateTime& now);

class ServerReportsView : public QWidget {
  public:
    ServerReportsView(AppState& state, const QString& serverId, QWidget* parent = nullptr);

  private:
    void rebuild();
    QString nameOf(const std::string& peerId) const;

    AppState& _state;
    QString _serverId;
    std::shared_ptr<FutureNotifier<ReportList>> _reports;
    std::shared_ptr<FutureNotifier<MemberList>> _members;
    QVBoxLayout* _column;
};

}  // namespace tarvex
