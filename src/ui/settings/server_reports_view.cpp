/*
 * Shows a server's reports as a list that follows two watched values, the reports and the members.
 * A change in either one clears the column and builds it again, since member data supplies the
 * names in the rows. The column holds a heading with the count, then either a loading or error
 * text, a text for the empty list, or two lines per report.
 */
#include "server_reports_view.h"

#include <QDateTime>
#include <QVBoxLayout>

#include "admin_parts.h"
#include "app/models/moderation_text.h"
#include "app/models/qt_text.h"
#include "app/providers/app_state.h"
#include "theme/tarvex_theme.h"

namespace tarvex {

// The match is exact and case-sensitive, so an empty or unknown role sees no reports.
bool seesReports(const QString& viewerRole) {
    return viewerRole == QLatin1String("owner") || viewerRole == QLatin1String("admin") ||
           viewerRole == QLatin1String("moderator");
}

QString reportDetailLine(const wire::ServerReportFfi& report, const QString& reporterName,
                         const QDateTime& now) {
    // `receivedAt` counts milliseconds since the epoch and is shown in local time. Calendar days
    // are compared, not a span of 24 hours: a report from 23:50 read at 00:10 already shows its
    // day.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(report.receivedAt);
    const QString when = at.date() == now.date() ? at.toString(QStringLiteral("HH:mm"))
                                                 : at.toString(QStringLiteral("d MMM yyyy, HH:mm"));
    return reportCategoryLabel(q(report.category)) + QStringLiteral(" · reported by ") + reporterName +
           QStringLiteral(" · ") + when;
}

ServerReportsView::ServerReportsView(AppState& state, const QString& serverId, QWidget* parent)
    : QWidget(parent),
      _state(state),
      _serverId(serverId),
      _reports(state.serverReportsProvider().watch(serverId)),
      _members(state.serverMembersProvider().watch(serverId)),
      _column(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("serverReports"));
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(4);
    connect(_reports.get(), &StateHolder::changed, this, [this] { rebuild(); });
    connect(_members.get(), &StateHolder::changed, this, [this] { rebuild(); });
    rebuild();
}

// Prefers the nickname, then the member's display name, then the peer directory. The directory
// also answers while the members are still loading, for someone who has left the list, and for a
// member with both names empty.
QString ServerReportsView::nameOf(const std::string& peerId) const {
    const QString id = q(peerId);
    if (const auto& members = _members->state().value) {
        for (const auto& m : *members) {
            if (m.peerId != peerId) continue;
            if (!m.nickname.empty()) return q(m.nickname);
            if (!m.displayName.empty()) return q(m.displayName);
        }
    }
    return _state.peerDirectory().displayNameFor(id);
}

void ServerReportsView::rebuild() {
    clearLayout(_column);
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    const auto& reports = _reports->state();
    const int count = reports.value ? int(reports.value->size()) : 0;
    _column->addWidget(adminHeading(QStringLiteral("Reports (%1)").arg(count)));
    // The value is tested before the error, so reports already held stay on show if the state also
    // carries an error.
    if (!reports.value) {
        _column->addWidget(
            reports.hasError()
                ? adminText(QStringLiteral("Failed to load reports: ") + reports.error, 12, theme.danger)
                : adminText(QStringLiteral("Loading…"), 12, theme.textSecondary));
        return;
    }
    if (count == 0) {
        _column->addWidget(adminText(QStringLiteral("No reports. Members' reports about other members "
                                                    "arrive here, with who reported and why."),
                                     12, theme.textSecondary));
        return;
    }
    // Taken once, so the rows of one build agree on which day is today. They keep the order of the
    // value; nothing is sorted here.
    const QDateTime now = QDateTime::currentDateTime();
    for (const auto& report : *reports.value) {
        auto* row = new QWidget();
        row->setObjectName(QStringLiteral("report-row-") + q(report.reportedId));
        auto* lines = new QVBoxLayout(row);
        lines->setContentsMargins(10, 6, 10, 6);
        lines->setSpacing(1);
        QLabel* whom = adminText(nameOf(report.reportedId), 13, theme.textPrimary, 600, false);
        whom->setObjectName(QStringLiteral("report-whom"));
        lines->addWidget(whom);
        QLabel* detail =
            adminText(reportDetailLine(report, nameOf(report.reporterId), now), 12, theme.textSecondary);
        detail->setObjectName(QStringLiteral("report-detail"));
        lines->addWidget(detail);
        _column->addWidget(row);
    }
}

}  // namespace tarvex
