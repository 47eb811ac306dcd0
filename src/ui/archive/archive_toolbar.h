#pragma once
// The strip above an archived conversation (title, message count, sender filter, search, export
// and the "read-only" mark) and the two-line verification banner over an imported archive.

#include <QDateTime>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>

namespace tarvex {

struct ArchiveToolbarInputs {
    QString leading;  // "#" for a channel, else empty (an avatar is not drawn here)
    QString title;
    std::optional<QString> subtitle;
    int shownCount = 0;
    std::optional<int> totalCount;
    std::function<void()> onExport;  // absent: no export button
    std::function<void()> onToggleSearch;
    bool searchOpen = false;
    QStringList senders;
    std::optional<QString> filter;
    std::function<void(std::optional<QString>)> onFilter;
    std::map<QString, QString> senderNames;
    // The avatar of a sender at a size, drawn beside its name in the filter; absent: no avatars.
    std::function<QWidget*(const QString& peerId, double size)> senderAvatar;
    // The days of the first and last shown messages; absent: no jump to a date.
    std::optional<std::pair<QDate, QDate>> jumpRange;
    std::function<void(QDate)> onJumpToDate;
};

// The range a toolbar's jump to a date offers for messages shown oldest first.
template <typename Messages>
std::optional<std::pair<QDate, QDate>> jumpRangeOf(const Messages& messages) {
    if (messages.empty()) return std::nullopt;
    const auto day = [](qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().date(); };
    return std::make_pair(day(messages.front().timestampMs), day(messages.back().timestampMs));
}

class ArchiveArea;

// The senders, in their order, whose name (the id without one) contains `query`, ignoring case.
QStringList filterSenders(const QStringList& senders, const std::map<QString, QString>& names,
                          const QString& query);

class AppState;

// The search toggle, jump to a date and sender filter of a toolbar over the archive's shared view state:
// opening or closing search, and choosing a sender, start the search afresh. The filter's
// avatars are the people's own.
void bindSearchAndFilter(ArchiveToolbarInputs& inputs, AppState& state);

// The pickers of a toolbar's inputs, over `over`: a day between the first and last shown ones,
// and a sender to filter by (or all of them).
void showArchiveDatePicker(QWidget* over, const ArchiveToolbarInputs& inputs);
void showArchiveSenderFilter(QWidget* over, const ArchiveToolbarInputs& inputs);

class ArchiveToolbar : public QWidget {
    Q_OBJECT
  public:
    explicit ArchiveToolbar(ArchiveToolbarInputs inputs, QWidget* parent = nullptr);
    // "40 messages" or "12 of 40 messages".
    static QString countText(int shown, std::optional<int> total, bool filtered);

  private:
    void openFilter();
    void pickDate();
    ArchiveToolbarInputs _inputs;
};

class ArchiveVerificationBanner : public QWidget {
    Q_OBJECT
  public:
    ArchiveVerificationBanner(bool signatureValid, const QString& signatureLine, bool hasFailures,
                              const QString& messagesLine, QWidget* parent = nullptr);
};

}  // namespace tarvex
