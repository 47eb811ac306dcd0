#pragma once
// The phone's full-screen, read-only pages of one archived conversation: a stored direct
// conversation or channel, and an imported archive file. Both have the phone toolbar (Back, the
// conversation's mark and names, the sender filter, the jump to a date, the search, the export of a
// stored one and the "read-only" mark), the search row under it while search is open, and the
// messages, where a held press opens the message's actions. They read the archive's shared view
// state and leave it clean when they close (the imported one also when it opens).

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/providers/archive/archive_records.h"
#include "app/providers/base/future_notifier.h"
#include "tarvex/wire/records.h"
#include "ui/archive/archive_toolbar.h"
#include "ui/routes/screen_route.h"

class QVBoxLayout;

namespace tarvex {

class AppState;
class ArchiveMessageList;
class PhoneSheet;
struct MessageProofData;

// The toolbar's buttons are named "archiveBack", "archiveFilter", "archiveJumpToDate",
// "archiveSearchToggle" and "archiveExport"; the filter is there for two senders or more, the
// jump for a conversation with messages, the export when the inputs have one.
class ArchiveMobileToolbar : public QWidget {
    Q_OBJECT
  public:
    ArchiveMobileToolbar(ArchiveToolbarInputs inputs, QWidget* leadingMark, std::function<void()> onBack,
                         QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    ArchiveToolbarInputs _inputs;
};

// What both pages are: a full-screen column over the page colour, its message list (none while
// the messages load or failed), Back and the system's back key leaving it, and the archive's
// shared view state left clean once it is gone.
class MobileArchivePage : public QWidget {
    Q_OBJECT
  public:
    ArchiveMessageList* messageList() const { return _list; }

  protected:
    MobileArchivePage(AppState& state, const QString& name, QWidget* parent);
    // The system's back key (and Escape) leave the page as Back does.
    void keyPressEvent(QKeyEvent* event) override;
    void back();
    // From the pages' own destructors, while what follows the state is still whole.
    void leaveClean();

    AppState& _state;
    QVBoxLayout* _column;
    ArchiveMessageList* _list = nullptr;
    bool _leaving = false;
};

// A stored conversation: `key` is the peer of a direct one or the server and channel.
class MobileArchiveViewerRoute : public MobileArchivePage {
    Q_OBJECT
  public:
    MobileArchiveViewerRoute(AppState& state, ConversationKey key, QWidget* parent = nullptr);
    ~MobileArchiveViewerRoute() override;

  private:
    void rebuild();

    std::optional<QString> _dm;
    QString _channelKey;
    std::shared_ptr<FutureNotifier<ArchiveMessages>> _messages;
    std::shared_ptr<FutureNotifier<ArchiveEdits>> _edits;
    std::shared_ptr<FutureNotifier<std::vector<ArchiveChannelGroup>>> _channels;
};

// An imported archive file (`path`), with its verification banner and, for a server archive of
// two channels or more, the channel chips. It also starts the shared view state clean.
class MobileImportedArchiveViewerRoute : public MobileArchivePage {
    Q_OBJECT
  public:
    MobileImportedArchiveViewerRoute(AppState& state, QString path, QWidget* parent = nullptr);
    ~MobileImportedArchiveViewerRoute() override;

  private:
    void rebuild();

    QString _path;
    std::shared_ptr<FutureNotifier<wire::ArchiveData>> _data;
};

// The sender filter as the phone offers it: a sheet with "Search participants...", "All
// participants" and each sender with avatar and name (the chosen one checked), its rows taking at
// most 40 % of the window's height. A choice closes the sheet, then filters.
PhoneSheet* showArchiveFilterSheet(QWidget* context, const ArchiveToolbarInputs& inputs);

// The actions sheet of the message at `row` of `list` on `page`: its text to copy, its file to
// save (through the list's own save), its proof.
void showArchiveMessageActionsFor(QWidget* page, AppState& state, ArchiveMessageList* list, int row,
                                  const std::function<QString(const ArchiveMessage&)>& senderOf,
                                  const std::function<MessageProofData(const ArchiveMessage&)>& proofOf);

}  // namespace tarvex
