#pragma once
// The emoji and custom emotes picked lately, newest first: one list for the whole process, read
// once from the setting "recent_emojis" by the first picker that opens and written back after
// every change. Each picker shows its own copy.

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>

namespace tarvex {

class EmojiRecents {
  public:
    static constexpr int kMaxRecents = 24;
    static inline const std::string kSettingKey = "recent_emojis";

    // The list, reading the setting the first time; an unreadable value counts as empty.
    static QCoro::Task<QStringList> load();
    // The process-wide list as it stands (empty before the first load).
    static QStringList current();
    static void record(const QString& text);
    static void remove(const QString& text);

    // The rules, without the process-wide list.
    static QStringList recorded(QStringList list, const QString& text);
    static QStringList decode(const std::optional<std::string>& stored);
    static std::string encode(const QStringList& list);

    // Forgets the process-wide list, as a new process would start (tests).
    static void resetForTesting();
};

}  // namespace tarvex
