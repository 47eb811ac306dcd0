#pragma once
// The dock layout's bar along the bottom edge: the user's own avatar and name, Home, the servers
// and folders in their saved order (scrolling sideways), Create a server, and a cluster of global
// buttons. Like the strip it shows what it is handed and reports what the user does.

#include <QWidget>
#include "shell/strip/strip_entry.h"
#include "ui/common/strip/strip_state.h"

class QBoxLayout;
class QLabel;

namespace tarvex {

class ElidedLabel;
class GlyphButton;
class StripEntry;
class TarvexAvatar;

struct BottomBarIdentity {
    std::optional<QString> peerId;  // none before the identity is loaded
    QString displayName;
    QString connectionLabel;  // "Online", "Invisible", "Connecting…" ...
    bool hasRecoveryPhrase = false;
    QString profileName;  // the avatar's initials; empty without a profile name
    bool operator==(const BottomBarIdentity&) const = default;
};

class BottomBar : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 59;

    explicit BottomBar(QWidget* parent = nullptr);

    void setState(const StripState& state);
    void setIdentity(const BottomBarIdentity& identity);

    StripEntry* homeEntry() const { return _home; }
    StripEntry* entryForServer(const QString& serverId) const;
    StripEntry* entryForFolder(const QString& folderId) const;
    QString identityName() const;
    int clusterButtonCount() const;
    GlyphButton* downloadsButton() const { return _downloads; }

  signals:
    void identityClicked();
    void homeClicked();
    void homeMenuRequested(QPoint globalPos);
    void createServerClicked();
    void browseClicked();
    void shareClicked();
    void archiveClicked();
    void downloadsClicked();
    void settingsClicked();
    void recoveryPhraseClicked();
    void serverClicked(const QString& serverId);
    void serverMenuRequested(const QString& serverId, QPoint globalPos);
    void folderClicked(const QString& folderId, QPoint anchor);
    void folderMenuRequested(const QString& folderId, QPoint globalPos);
    void reorderRequested(int from, int to);
    void createFolderRequested(const QString& draggedServerId, const QString& targetServerId);
    void addToFolderRequested(const QString& folderId, const QString& serverId);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void rebuildRow();

    StripState _state;
    std::optional<StripState> _listed;  // what the row was last built from
    StripRebuilder _rebuilder{this, [this] { rebuildRow(); }};
    std::optional<BottomBarIdentity> _identity;
    QColor _identityColour;
    TarvexAvatar* _avatar = nullptr;
    QWidget* _avatarSlot;
    ElidedLabel* _name;
    StripEntry* _home;
    StripEntry* _create;
    QWidget* _row;
    QBoxLayout* _rowLayout;
    GlyphButton* _browse;
    GlyphButton* _share;
    GlyphButton* _archive;
    GlyphButton* _downloads;
    GlyphButton* _settings;
    GlyphButton* _recovery;
};

}  // namespace tarvex
