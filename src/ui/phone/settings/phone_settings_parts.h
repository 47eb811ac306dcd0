#pragma once
// Pieces the phone settings pages share: the bordered card, a section's heading between two lines,
// a tile's accent-tinted icon square and a one-line label that cuts its text with an ellipsis.

#include <QLabel>
#include <QWidget>
#include <vector>
#include "theme/text_style.h"
#include "theme/theme_ink.h"
#include "ui/components/kit_icon.h"

class QPainter;
class QVBoxLayout;

namespace tarvex {

// A box over `rect` on `fill` with a 1 px `border` line and corners of `radius`.
void paintPhoneBox(QPainter& p, const QRect& rect, const QColor& fill, double radius);

// A `surface` card with a 1 px `border` line, `radiusMd` corners and a 12 px inner margin.
class PhoneSettingsCard : public QWidget {
  public:
    explicit PhoneSettingsCard(QWidget* parent = nullptr);
    QVBoxLayout* column() const { return _column; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QVBoxLayout* _column;
};

// A section's heading: its text (caption, semi-bold, secondary, spaced by 1) with 12 px on each
// side, between two 1 px lines in the border colour that share the rest of the width.
class PhoneSectionLabel : public QWidget {
    Q_OBJECT
  public:
    explicit PhoneSectionLabel(const QString& text, QWidget* parent = nullptr);
    QString text() const { return _text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QFont labelFont() const;
    QString _text;
};

// A section of a phone settings page: its heading, 8 px, and `content`.
QWidget* phoneSettingsSection(const QString& label, QWidget* content);
// A page's sections in one scrolling column, 24 px apart.
QWidget* phoneSettingsList(const std::vector<QWidget*>& sections);

// A 36 px square tinted with the accent at 12 %, the icon on it in the accent.
class PhoneTileIcon : public QWidget {
  public:
    explicit PhoneTileIcon(KitIcon icon, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    KitIcon _icon;
};

class PhoneElidedLabel : public QLabel {
  public:
    using QLabel::QLabel;
    void setFullText(const QString& text);
    QString fullText() const { return _full; }
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void updateText();
    QString _full;
};

PhoneElidedLabel* phoneElidedLabel(const QString& text, const TextStyle& style, const ThemeInk& ink);

}  // namespace tarvex
