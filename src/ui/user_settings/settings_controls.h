#pragma once
// The few controls every settings section is built from: titled cards in a scrolling column, a
// switch row, a segmented choice, a labelled slider, small headings and lines of text that take
// their colour from the theme each time they paint (so a theme switch recolours them at once).

#include <QLabel>
#include <QSlider>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "ui/components/kit_icon.h"

class QVBoxLayout;

namespace tarvex {

class TarvexToggle;
struct TarvexTheme;

// The theme colour a settings text is drawn in.
enum class SettingsInk { primary, secondary, muted, accent, danger, success, warning };
QColor settingsInkColor(const TarvexTheme& theme, SettingsInk ink);

class SettingsText : public QLabel {
    Q_OBJECT
  public:
    SettingsText(const QString& text, double size, SettingsInk ink, int weight = 400, bool wrap = true,
                 QWidget* parent = nullptr);
    void setInk(SettingsInk ink);
    SettingsInk ink() const { return _ink; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    SettingsInk _ink;
};

// A body line, a caption line (10 px) and the small bold heading inside cards.
SettingsText* settingsBody(const QString& text, SettingsInk ink = SettingsInk::primary);
SettingsText* settingsCaption(const QString& text, double size = 10,
                              SettingsInk ink = SettingsInk::secondary);
SettingsText* settingsSectionLabel(const QString& text);

// A kit icon drawn in a theme colour.
class SettingsIcon : public QWidget {
  public:
    SettingsIcon(KitIcon icon, double size, SettingsInk ink = SettingsInk::secondary,
                 QWidget* parent = nullptr);
    void setIcon(KitIcon icon);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    KitIcon _icon;
    SettingsInk _ink;
};

// A card that fills the width: the title in capitals, then its children in a column.
class SettingsCard : public QWidget {
    Q_OBJECT
  public:
    SettingsCard(const QString& title, const std::vector<QWidget*>& children = {}, QWidget* parent = nullptr);
    void add(QWidget* child);
    void addGap(int logical);
    QVBoxLayout* column() const { return _column; }
    QString title() const { return _title; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString _title;
    QVBoxLayout* _column;
};

// The section's cards in one scrolling column, 16 px apart.
QWidget* settingsCardList(const std::vector<QWidget*>& cards);

// An icon, a title with an optional second line, and a switch. The row keeps no value of its
// own: the owner hands the holder's value in and writes the new one through its callback.
class SettingsToggleRow : public QWidget {
    Q_OBJECT
  public:
    SettingsToggleRow(KitIcon icon, const QString& title, std::optional<QString> description, bool value,
                      std::function<void(bool)> onChanged, QWidget* parent = nullptr);
    void setValue(bool value);
    bool value() const;
    void setDescription(const QString& text);
    TarvexToggle* toggle() const { return _toggle; }
    QString title() const { return _title; }

  private:
    QString _title;
    SettingsText* _description = nullptr;
    TarvexToggle* _toggle;
};

// A row of equal segments, one per option; the selected one is filled with the accent. A tap
// reports its option also when it is already the selected one.
class TriStateSegment : public QWidget {
    Q_OBJECT
  public:
    using Options = std::vector<std::pair<int, QString>>;
    TriStateSegment(int value, Options options, std::function<void(int)> onChanged,
                    QWidget* parent = nullptr);

    // Makes a segment over an enumeration.
    template <typename E>
    static TriStateSegment* of(E value, const std::vector<std::pair<E, QString>>& options,
                               std::function<void(E)> onChanged) {
        Options raw;
        for (const auto& [v, label] : options) raw.emplace_back(static_cast<int>(v), label);
        return new TriStateSegment(static_cast<int>(value), std::move(raw),
                                   [onChanged](int v) { onChanged(static_cast<E>(v)); });
    }
    template <typename E>
    void setEnum(E value) {
        setValue(static_cast<int>(value));
    }

    void setValue(int value);
    int value() const { return _value; }
    // The index of the selected option, or -1 when the value matches none.
    int selectedIndex() const;
    // Taps the option at `index`, as a click would.
    void tap(int index);
    QStringList labels() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QRectF segmentRect(int index) const;

    int _value;
    Options _options;
    std::function<void(int)> _onChanged;
    int _focusIndex = 0;
};

// A kit-drawn horizontal slider over a real range with a fixed number of steps (0 for smooth).
class SettingsSlider : public QSlider {
    Q_OBJECT
  public:
    static constexpr int kSmoothSteps = 1000;

    SettingsSlider(double min, double max, int divisions, double value, QWidget* parent = nullptr);
    double realValue() const;
    // Shows `value` (clamped) without reporting it, unless the user is dragging.
    void setRealValue(double value);
    double minimumValue() const { return _min; }
    double maximumValue() const { return _max; }
    // The track is painted with this instead of the accent and border colours when set.
    void setTrackPainter(std::function<void(QPainter&, const QRectF&)> painter) {
        _track = std::move(painter);
    }
    void setThumbRadius(double radius) { _thumbRadius = radius; }
    void setTrackHeight(double height) { _trackHeight = height; }

    QSize sizeHint() const override;

  signals:
    void realValueChanged(double value);
    void realValueCommitted(double value);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    int positionAt(double x) const;

    double _min;
    double _max;
    int _steps;
    double _thumbRadius = 6;
    double _trackHeight = 3;
    std::function<void(QPainter&, const QRectF&)> _track;
};

// A header (icon, title, description), the slider, and the labels under its two ends.
class SettingsLabeledSlider : public QWidget {
    Q_OBJECT
  public:
    struct Spec {
        KitIcon icon = KitIcon::settings;
        QString title;
        QString description;
        double value = 0;
        double min = 0;
        double max = 1;
        int divisions = 0;
        QString startLabel;
        QString endLabel;
        // The label shown over the slider while it is dragged; none shows no label.
        std::function<QString(double)> valueLabel;
    };
    SettingsLabeledSlider(Spec spec, std::function<void(double)> onChanged, QWidget* parent = nullptr);
    void setValue(double value) { _slider->setRealValue(value); }
    void setDescription(const QString& text) { _description->setText(text); }
    SettingsSlider* slider() const { return _slider; }

  private:
    SettingsSlider* _slider;
    SettingsText* _description;
};

// A row: a leading icon and a title over a caption line, then whatever `trailing` holds.
QWidget* settingsHeaderRow(KitIcon icon, const QString& title, const QString& caption,
                           QWidget* trailing = nullptr, SettingsText** captionOut = nullptr);

// An id of at most 12 characters as it is; a longer one as its first 6, "…" and its last 4.
QString shortenPeerId(const QString& id);

// A box with no margins holding `widgets` side by side (null entries skipped).
QWidget* settingsRow(const std::vector<QWidget*>& widgets, int spacing = 8);
// Free space in a settingsRow.
QWidget* settingsStretch();

}  // namespace tarvex
