#pragma once
// The single- or multi-line text input of every form: a filled rounded box whose outline turns
// accent on focus, a soft glow while focused, an error line that shakes the box when an error
// appears, and a character counter when a limit is set.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "kit_icon.h"
#include "theme/text_style.h"

class QLineEdit;
class QPlainTextEdit;

namespace tarvex {

struct TarvexTheme;

class AnimationController;
class ValueTransition;

class TarvexTextField : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kShakeMs = 300;
    static constexpr int kGlowMs = 150;

    struct Options {
        QString placeholder;
        std::function<void(const QString&)> onSubmitted;
        std::function<void(const QString&)> onChanged;
        bool dense = false;
        std::optional<TextStyle> textStyle;
        std::optional<KitIcon> prefixIcon;
        bool autofocus = false;
        bool obscure = false;
        int maxLines = 1;
        // A multi-line field's box grows with its text from this many lines (1 when none) to
        // `maxLines`, then scrolls.
        std::optional<int> minLines;
        std::optional<double> cornerRadius;
        std::optional<int> maxLength;
        bool showCounter = true;
    };

    explicit TarvexTextField(Options options, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    // The hint and the leading icon can change with what the field is for; the text stays.
    void setPlaceholder(const QString& placeholder);
    void setPrefixIcon(std::optional<KitIcon> icon);
    // A new size or weight for the typed text (the chat text size): the box refits its lines.
    void setTextStyle(const TextStyle& style);
    TextStyle textStyle() const;
    // A control inside the box at its trailing edge, vertically centred (the field takes it as
    // its child); the text ends before it, and the box is at least as high as it. None removes
    // it (the caller takes it back).
    void setTrailing(QWidget* widget);
    QWidget* trailing() const { return _trailing; }
    // An error appearing where there was none shakes the box; replacing one error with another does not.
    void setErrorText(std::optional<QString> error);
    std::optional<QString> errorText() const { return _error; }

    bool hasFooter() const;
    QString counterText() const;
    QColor counterColor() const;
    QColor outlineColor() const;
    double shakeOffset() const;
    bool isShaking() const;
    int shakeCount() const { return _shakes; }
    QWidget* editor() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QRectF boxRect() const;
    double boxHeight() const;
    double footerHeight() const;
    void layoutEditor();
    void onTextChanged();
    // The editor's text and placeholder colours from `theme`, set again only when they differ
    // from those in place (the theme can change while the field shows).
    void applyInk(const TarvexTheme& theme);
    // The lines the text takes at the editor's width, held to the minimum and maximum lines.
    int wantedLines() const;
    // Resizes the box when the text's lines changed.
    void fitLines();

    Options _options;
    QPointer<QWidget> _trailing;
    QLineEdit* _line = nullptr;
    QPlainTextEdit* _multi = nullptr;
    std::optional<QString> _error;
    bool _focused = false;
    int _length = 0;
    int _shakes = 0;
    AnimationController* _shake = nullptr;
    ValueTransition* _glow;
    QColor _ink;
    QColor _placeholderInk;
    int _lines = 1;
};

}  // namespace tarvex
