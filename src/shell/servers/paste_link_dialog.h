#pragma once
// "Open Share Link": turns a share link into a download. The link is checked by the core, a file
// already here is refused, the core looks for seeders and fetches the manifest (waited for 10 s
// with a countdown), then the dialog shows the file and the folder it goes to and starts the
// download.

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <optional>

namespace tarvex {

class AppState;
class TarvexButton;
class TarvexDialogRoute;
class TarvexTextField;

class PasteLinkDialog : public QWidget {
    Q_OBJECT
  public:
    enum class Phase { input, loading, confirm };
    static constexpr int kWaitMs = 10000;

    PasteLinkDialog(AppState& state, TarvexDialogRoute* route, QString link = {});
    ~PasteLinkDialog() override;

    Phase phase() const { return _phase; }
    std::optional<QString> error() const { return _error; }
    TarvexTextField* field() const { return _field; }
    QString manifestName() const { return _fileName; }
    QString folderText() const;
    QString countdownText() const;

    void open();
    void download();
    void cancel();
    // The folder picker's choice (the "Change" button).
    void changeFolder(const QString& folder);

  signals:
    void phaseChanged();

  private:
    void rebuild();
    void onShareState();
    void cleanUp();
    void setPhase(Phase phase);

    AppState& _state;
    QPointer<TarvexDialogRoute> _route;
    TarvexTextField* _field = nullptr;
    QWidget* _body = nullptr;
    Phase _phase = Phase::input;
    std::optional<QString> _error;
    QString _root;
    QString _link;
    QString _fileName;
    qint64 _totalSize = 0;
    qint64 _chunkCount = 0;
    qint64 _startMs = 0;
    QTimer _ticker;
    bool _busy = false;
};

// Opens the dialog over `context`'s window; with a link it opens that link by itself.
TarvexDialogRoute* showPasteLinkDialog(QWidget* context, AppState& state, const QString& link = {});

}  // namespace tarvex
