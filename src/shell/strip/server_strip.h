#pragma once
// The classic layout's narrow column of servers: Home, the four tab buttons, the user's servers
// and folders in their saved order (the only part that scrolls), Help and Create a server. It
// shows the state it is handed and reports what the user does; it changes nothing itself.

#include <QWidget>
#include "ui/common/frame/shell_glyph.h"
#include "shell/strip/strip_entry.h"
#include "ui/common/strip/strip_state.h"

class QBoxLayout;

namespace tarvex {

class StripEntry;

class ServerStrip : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 72;

    explicit ServerStrip(QWidget* parent = nullptr);

    void setState(const StripState& state);
    const StripState& state() const { return _state; }

    StripEntry* homeEntry() const { return _home; }
    StripEntry* entryForServer(const QString& serverId) const;
    StripEntry* entryForFolder(const QString& folderId) const;
    int gapCount() const;

  signals:
    void homeClicked();
    void browseClicked();
    void shareClicked();
    void archiveClicked();
    void conferencesClicked();
    void helpClicked();
    void createServerClicked();
    void serverClicked(const QString& serverId);
    void folderClicked(const QString& folderId, QPoint anchor);
    void homeMenuRequested(QPoint globalPos);
    void serverMenuRequested(const QString& serverId, QPoint globalPos);
    void folderMenuRequested(const QString& folderId, QPoint globalPos);
    void reorderRequested(int from, int to);
    void createFolderRequested(const QString& draggedServerId, const QString& targetServerId);
    void addToFolderRequested(const QString& folderId, const QString& serverId);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void rebuildList();
    StripEntry* tabButton(ShellGlyph glyph, const QString& tooltip);

    StripState _state;
    std::optional<StripState> _listed;  // what the list was last built from
    StripRebuilder _rebuilder{this, [this] { rebuildList(); }};
    StripEntry* _home;
    StripEntry* _browse;
    StripEntry* _share;
    StripEntry* _archive;
    StripEntry* _conferences;
    StripEntry* _help;
    StripEntry* _create;
    QWidget* _list;
    QBoxLayout* _listLayout;
};

}  // namespace tarvex
