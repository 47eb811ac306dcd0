#pragma once
// What this installation keeps on disk and reclaiming it: the total, a bar and a legend by kind,
// a clean-up menu, and the downloaded files of each conversation with its auto-download choice
// and a delete. It reads and acts through the process's storage holders (`StorageUsage`), so the
// settings window's storage section and a server's storage dashboard show the same figures and
// a clean-up in one refreshes the other.

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "app/providers/base/future_notifier.h"
#include "tarvex/wire/records.h"

class QVBoxLayout;

namespace tarvex {

class AppState;
struct TarvexTheme;

// One part of the disk use: its label, bytes and colour; `key` names its figure.
struct UsageSegment {
    QString key;
    QString label;
    qint64 bytes = 0;
    QColor color;
};

// Downloads, vault cache, held shards, emotes and GIFs, and the GIF search cache, in that order.
std::vector<UsageSegment> usageSegments(const wire::StorageBreakdown& breakdown, qint64 gifCacheBytes,
                                        const TarvexTheme& theme);
// "dm:<peer id>" for a direct conversation, else "server:<server id>" (a whole server shares one).
QString autoDownloadOverrideKey(const QString& kind, const QString& id);
// A server context's title: the server's name, else its id (cut to 8 characters and "…"), then
// " • #" and the channel id cut to 6 characters when the id names a channel.
QString serverContextTitle(const QString& id, const std::optional<QString>& serverName);
// "1.5 MB · 3 files".
QString contextSubtitle(qint64 bytes, quint32 fileCount);

class StorageBreakdownView : public QWidget {
    Q_OBJECT
  public:
    // With a server id the conversation list holds only that server's channels.
    explicit StorageBreakdownView(AppState& state, std::optional<QString> serverId = std::nullopt,
                                  QWidget* parent = nullptr);

  private:
    void rebuild();
    QWidget* summaryHeader(const std::vector<UsageSegment>& segments, qint64 total);
    QWidget* cleanupButton(const std::vector<UsageSegment>& segments);
    QWidget* contextRow(const wire::StorageContextUsage& context);
    QWidget* overrideButton(const QString& key, const QString& title);
    // Asks first when `title` is not empty; then runs the clean-up.
    QCoro::Task<void> clearAfterAsking(QString title, QString text, std::function<QCoro::Task<void>()> work);

    AppState& _state;
    std::optional<QString> _serverId;
    QVBoxLayout* _column;
    std::shared_ptr<FutureNotifier<wire::StorageBreakdown>> _breakdown;
    std::shared_ptr<FutureNotifier<qint64>> _gifCache;
};

}  // namespace tarvex
