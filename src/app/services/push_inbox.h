#pragma once
// The push inbox: the recent preview lines of each conversation that a push notification lists,
// kept in "push_lines.json" between wake-ups, and the handler's own debug log "push_debug.log".
// A conversation's lines expire an hour after its last update; at most six are kept.

#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

namespace tarvex {

class PushInbox {
  public:
    static constexpr int kMaxItems = 6;
    static constexpr qint64 kLineLifetimeMs = 3'600'000;
    static constexpr qint64 kDebugLogLimitBytes = 1'048'576;
    static constexpr qint64 kDebugLogKeepBytes = 262'144;

    // `folder` holds both files (created when missing).
    explicit PushInbox(QString folder, std::function<qint64()> nowMs = {});

    QString linesPath() const { return _folder + "/push_lines.json"; }
    QString debugLogPath() const { return _folder + "/push_debug.log"; }

    // Merges new (message id, preview) lines into the conversation's lines and gives the lines to
    // show, oldest first. Throws std::runtime_error when the stored conversation is malformed.
    QStringList accumulateLines(const QString& key, const std::vector<std::pair<QString, QString>>& entries);
    // Forgets one conversation's lines; never fails.
    void clearNotificationLines(const QString& key);
    // Appends one time-stamped line, first trimming a log grown past its limit; never fails.
    void pushLog(const QString& message);

  private:
    QString _folder;
    std::function<qint64()> _nowMs;
};

}  // namespace tarvex
