#pragma once
// The strip above an archived conversation (title, message count, sender filter, search, export
// and the "read-only" mark) and the two-line verification banner over an imported archive.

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
};

class ArchiveArea;

// The search toggle and sender filter of a toolbar over the archive's shared view state: opening
// or closing search, and choosing a sender, start the search afresh.
void bindSearchAndFilter(ArchiveToolbarInputs& inputs, ArchiveArea& area);

class ArchiveToolbar : public QWidget {
    Q_OBJECT
  public:
    explicit ArchiveToolbar(ArchiveToolbarInputs inputs, QWidget* parent = nullptr);
    // "40 messages" or "12 of 40 messages".
    static QString countText(int shown, std::optional<int> total, bool filtered);

  private:
    void openFilter();
    ArchiveToolbarInputs _inputs;
};

class ArchiveVerificationBanner : public QWidget {
    Q_OBJECT
  public:
    ArchiveVerificationBanner(bool signatureValid, const QString& signatureLine, bool hasFailures,
                              const QString& messagesLine, QWidget* parent = nullptr);
};

}  // namespace tarvex
