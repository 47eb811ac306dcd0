#pragma once
// The phone's Archive tab: the title over two pills, "My Data" (the stored direct conversations,
// channels and vault files, each under a pill of its own, with a search of the two lists) and
// "Imported" (the imported archive files); the views cross-fade as the choice changes. The
// choices and the search are the archive's shared state, which the desktop dashboard shows too.

#include <QWidget>

#include "ui/phone/archive/phone_archive_routes.h"

class QVBoxLayout;
class QVariantAnimation;

namespace tarvex {

class AppState;
class PhoneArchivePill;

class MobileMyDataView : public QWidget {
    Q_OBJECT
  public:
    MobileMyDataView(AppState& state, PhoneArchiveLinks links, QWidget* parent = nullptr);
    bool showsHidden() const { return _showHidden; }

  private:
    void rebuild();

    AppState& _state;
    PhoneArchiveLinks _links;
    PhoneArchivePill* _pills[3];
    QWidget* _search;
    QVBoxLayout* _body;
    bool _showHidden = false;
};

class MobileArchiveTab : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kFadeMs = 200;

    MobileArchiveTab(AppState& state, PhoneArchiveLinks links, QWidget* parent = nullptr);
    QWidget* view() const { return _view; }

  private:
    void sync();

    AppState& _state;
    PhoneArchiveLinks _links;
    PhoneArchivePill* _myData;
    PhoneArchivePill* _imported;
    QVBoxLayout* _body;
    QWidget* _view = nullptr;
    int _shown = -1;
};

}  // namespace tarvex
