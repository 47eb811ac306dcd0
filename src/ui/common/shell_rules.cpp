/*
 * Free functions turn plain values such as widths, counts, ids, times and selection state into the
 * choices and labels the shell shows. They keep nothing between calls except constant regular
 * expressions, so no call order is needed. Some rules build on others: the badge texts share one
 * cap, the main pane's key follows from its content, and the recent time falls back to the short
 * one.
 */
#include "ui/common/shell_rules.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace tarvex {

bool isPhoneWidth(double width) {
    return width < kPhoneWidthLimit;
}
bool isWideWidth(double width) {
    return width >= kWideWidth;
}

bool tabKeepsSelectedPeer(ShellTab tab, TabSource source) {
    return source == TabSource::strip && (tab == ShellTab::share || tab == ShellTab::archive);
}

bool isActivationKey(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

QString countBadgeText(int count) {
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

std::optional<QString> stripBadgeText(int unread, int mentions) {
    if (unread <= 0) return std::nullopt;
    if (mentions >= 1) return QStringLiteral("@") + countBadgeText(mentions);
    return countBadgeText(unread);
}

std::optional<QString> channelBadgeText(int unread, int mentions, bool muted, bool selected) {
    if (selected) return std::nullopt;
    if (mentions > 0) return QStringLiteral("@") + QString::number(mentions);
    if (!muted && unread > 0) return countBadgeText(unread);
    return std::nullopt;
}

// The order of the tests is the precedence: an open tab covers a channel that is still selected,
// and a channel wins over a peer.
MainPaneContent mainPaneContent(const MainPaneInputs& in) {
    if (in.guestTabOpen) return MainPaneContent::guest;
    if (in.shareTabOpen) return MainPaneContent::share;
    if (in.archiveTabOpen) return MainPaneContent::archive;
    if (in.conferenceTabOpen) return MainPaneContent::conference;
    // An unknown server falls through to the channel or peer. Testing the id here is also what
    // lets mainPaneKey dereference it.
    if (in.serverSettingsOpen && in.selectedServerKnown && in.selectedServerId)
        return MainPaneContent::serverSettings;
    if (in.selectedChannelId) return MainPaneContent::channel;
    if (in.selectedPeerId) return MainPaneContent::peer;
    return MainPaneContent::empty;
}

// Each optional is dereferenced only in the case that mainPaneContent returns after finding it
// set, so loosening a condition there would break this switch.
QString mainPaneKey(const MainPaneInputs& in) {
    switch (mainPaneContent(in)) {
        case MainPaneContent::guest:
            return QStringLiteral("guest");
        case MainPaneContent::share:
            return QStringLiteral("share");
        case MainPaneContent::archive:
            return QStringLiteral("archive");
        case MainPaneContent::conference:
            return QStringLiteral("conference");
        case MainPaneContent::serverSettings:
            return QStringLiteral("settings-") + *in.selectedServerId;
        case MainPaneContent::channel:
            return *in.selectedChannelId;
        case MainPaneContent::peer:
            return *in.selectedPeerId;
        case MainPaneContent::empty:
            break;
    }
    return QStringLiteral("empty");
}

Qt::Edges resizeEdgesAt(const QSize& window, const QPoint& point, bool maximised, int band) {
    Qt::Edges edges;
    if (maximised) return edges;
    if (point.x() < 0 || point.y() < 0 || point.x() >= window.width() || point.y() >= window.height())
        return edges;
    // The tests are independent so that corners combine two edges: in an 800 by 600 window with
    // band 8, point (3, 597) gives left and bottom.
    if (point.x() < band) edges |= Qt::LeftEdge;
    if (point.x() >= window.width() - band) edges |= Qt::RightEdge;
    if (point.y() < band) edges |= Qt::TopEdge;
    if (point.y() >= window.height() - band) edges |= Qt::BottomEdge;
    return edges;
}

QString initialsFromName(const QString& name) {
    static const QRegularExpression kSpaces(QStringLiteral("\\s+"));
    const QStringList words = name.trimmed().split(kSpaces, Qt::SkipEmptyParts);
    if (words.size() >= 2) return (words[0].left(1) + words[1].left(1)).toUpper();
    return name.left(2).toUpper();
}

QString shortPeerIdText(const QString& peerId) {
    // A shortened id has 8 + 3 + 6 = 17 characters, so cutting never makes an id longer.
    if (peerId.size() <= 16) return peerId;
    return peerId.left(8) + QStringLiteral("...") + peerId.right(6);
}

double bannerHeaderHeight(double availableHeight) {
    // NaN would pass through std::clamp unchanged, so it is caught first.
    if (!std::isfinite(availableHeight) || availableHeight <= 0) return 120;
    // A height of 400 gives 88; the limits take over below about 327 and above about 545.
    return std::clamp(0.22 * availableHeight, 72.0, 120.0);
}

// The time is read in the zone it carries; only now is converted, so formatRecentTime passes local
// time.
QString formatShortTime(const QDateTime& time, const QDateTime& now) {
    const QDateTime local = now.toLocalTime();
    if (time.date() == local.date()) return time.toString(QStringLiteral("HH:mm"));
    return QString::number(time.date().month()) + "/" + QString::number(time.date().day());
}

QString formatRecentTime(const QDateTime& time, const QDateTime& now) {
    const QDateTime local = now.toLocalTime();
    // Today is ruled out first because on a 25-hour day the moment 24 hours ago can still be
    // today.
    if (time.toLocalTime().date() != local.date() &&
        time.toLocalTime().date() == local.addSecs(-24 * 3600).date())
        return QStringLiteral("Yesterday");
    return formatShortTime(time.toLocalTime(), local);
}

bool isTwentyFourWords(const QString& phrase) {
    static const QRegularExpression kSpaces(QStringLiteral("\\s+"));
    return phrase.trimmed().split(kSpaces, Qt::SkipEmptyParts).size() == 24;
}

BudgetBarVisual budgetBarVisual(int used, int limit) {
    BudgetBarVisual v;
    // A limit of zero or less keeps the bar hidden and avoids dividing by zero.
    if (limit <= 0) return v;
    const double ratio = static_cast<double>(used) / limit;
    v.shown = ratio > 0.5;
    v.fraction = std::clamp(ratio, 0.0, 1.0);
    // The full case comes first since it also meets the 0.9 test. With limit 10, 5 stays hidden, 6
    // is accent, 9 warning and 10 danger.
    if (used >= limit)
        v.tone = BudgetBarVisual::Tone::danger;
    else if (ratio >= 0.9)
        v.tone = BudgetBarVisual::Tone::warning;
    return v;
}

}  // namespace tarvex
