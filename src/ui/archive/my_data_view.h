#pragma once
// "My Data": what this installation stored. On the left the list of stored direct conversations,
// channels by server, or the vault placeholder; on the right the selected conversation read-only,
// or the vault files of the user's servers (the recovery pool while one runs).

#include <QWidget>
#include <memory>
#include <vector>

#include "app/providers/archive/archive_area.h"
#include "app/providers/archive/archive_records.h"
#include "app/providers/base/future_notifier.h"

class QHBoxLayout;
class QListWidget;
class QVBoxLayout;

namespace tarvex {

class AppState;
class ArchiveArea;
class SelectorPill;
class TarvexTextField;

// The inner tabs in their order: label (the vault's `vaultLabel`), object name and choice.
struct MyDataInnerTabEntry {
    QString label;
    const char* name;
    MyDataInnerTab tab;
};
std::vector<MyDataInnerTabEntry> myDataInnerTabs(const QString& vaultLabel);
// The inner tabs' pills over the shared choice, and the search of the two stored lists, as both
// layouts show them.
QHBoxLayout* myDataInnerPills(ArchiveArea& area, const QString& vaultLabel, SelectorPill* pills[3]);
TarvexTextField* archiveListSearchField(ArchiveArea& area, QWidget* parent);

class ArchiveConversationList : public QWidget {
    Q_OBJECT
  public:
    explicit ArchiveConversationList(AppState& state, QWidget* parent = nullptr);
    QListWidget* list() const { return _list; }

  private:
    void sync();
    void fillDms();
    void fillChannels();

    AppState& _state;
    SelectorPill* _pills[3];
    TarvexTextField* _search;
    QVBoxLayout* _body;
    QListWidget* _list = nullptr;
    std::shared_ptr<FutureNotifier<std::vector<ArchiveDmEntry>>> _dms;
    std::shared_ptr<FutureNotifier<std::vector<ArchiveChannelGroup>>> _channels;
    bool _showHidden = false;
};

// The selected stored conversation: its toolbar and its messages.
class ArchiveMessageViewer : public QWidget {
    Q_OBJECT
  public:
    explicit ArchiveMessageViewer(AppState& state, QWidget* parent = nullptr);

  private:
    void sync();
    void rebuild();

    AppState& _state;
    QVBoxLayout* _column;
    std::optional<QString> _dm;
    std::optional<QString> _channel;
    bool _first = true;
    std::shared_ptr<FutureNotifier<ArchiveMessages>> _messages;
    std::shared_ptr<FutureNotifier<ArchiveEdits>> _edits;
};

class MyDataView : public QWidget {
    Q_OBJECT
  public:
    explicit MyDataView(AppState& state, QWidget* parent = nullptr);

  private:
    void sync();

    AppState& _state;
    QVBoxLayout* _right;
    int _shown = -1;
};

}  // namespace tarvex
