#pragma once
// The Share tab: the user's own shares (downloads with their progress, seeded files) and the large
// files sent in server channels, grouped by server; sharing a new file and opening a pasted link.

#include <QWidget>
#include <vector>

#include "app/providers/media/share_tab_notifier.h"

class QVBoxLayout;

namespace tarvex {

class AppState;
class TarvexButton;

class ShareDashboard : public QWidget {
    Q_OBJECT
  public:
    enum class SubTab { myShares, serverFiles };

    explicit ShareDashboard(AppState& state, QWidget* parent = nullptr);

    SubTab subTab() const { return _subTab; }
    void setSubTab(SubTab tab);
    bool sharing() const { return _sharing; }
    // "Share a File" with the file already picked (the button asks the file picker first).
    void shareFile(const QString& path);
    void pasteLink();

    // The records each sub-tab lists.
    static std::vector<ShareItemState> myShares(const std::vector<ShareItemState>& items);
    static std::vector<ShareItemState> serverFiles(const std::vector<ShareItemState>& items);
    // The warning strip's text, with its relay sentence when calls always go through a relay.
    static QString warningText(bool alwaysRelay);

  private:
    void rebuild();

    AppState& _state;
    SubTab _subTab = SubTab::myShares;
    bool _sharing = false;
    QVBoxLayout* _layout = nullptr;
    QWidget* _content = nullptr;
};

}  // namespace tarvex
