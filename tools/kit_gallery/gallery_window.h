#pragma once

#include <QWidget>

namespace tarvex {

class TarvexButton;

// One page with every control of the kit, in the theme installed on it.
class GalleryWindow : public QWidget {
    Q_OBJECT
  public:
    explicit GalleryWindow(QWidget* parent = nullptr);

    // Opens the menu, a toast and a tooltip, as they look in use.
    void openPopups();
    void closePopups();
    void openDialog();
    // The call bar and two notification cards over the page.
    void openCallViews();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    TarvexButton* _tooltipTarget = nullptr;
    QWidget* _menuAnchor = nullptr;
};

}  // namespace tarvex
