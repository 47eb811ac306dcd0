#pragma once
// The Archive tab's imported archive files: "Load Archive" picks a file, which the core verifies
// before it is listed ("Verifying…" meanwhile, one load at a time); each listed file is a card
// with what the core's check says of it. A tap opens the file's page; a held press offers to take
// it off the list (the file stays on disk).

#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

#include "app/providers/base/future_notifier.h"
#include "tarvex/wire/records.h"
#include "ui/phone/archive/phone_archive_routes.h"

class QVBoxLayout;

namespace tarvex {

class AppState;
class TarvexButton;

class MobileImportedArchivesView : public QWidget {
    Q_OBJECT
  public:
    MobileImportedArchivesView(AppState& state, PhoneArchiveLinks links, QWidget* parent = nullptr);
    // Verifies the file through the core, then lists it.
    void loadArchive(const QString& path);
    bool isLoading() const { return _loading; }
    void showRemoveSheet(const QString& path);

  private:
    void rebuild();
    void pick();
    QCoro::Task<void> runLoad(QString path);

    AppState& _state;
    PhoneArchiveLinks _links;
    TarvexButton* _load;
    QVBoxLayout* _body;
    bool _loading = false;
    std::vector<std::shared_ptr<FutureNotifier<wire::ArchiveVerifyResult>>> _verifications;
};

}  // namespace tarvex
