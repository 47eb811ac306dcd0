/*
 * These widgets keep a little state, size themselves from their text and report user actions
 * through callbacks given at construction. The typing line shows and hides itself as its names
 * change, while the pill starts hidden and leaves showing and placing to its owner. In both, a
 * setter stores the text, which also serves as the accessible name, and `paintEvent` draws from it
 * with the theme read at each paint. In the editor, a text change runs through `fit()` to the
 * field's height, which `wantedHeight()` then builds on; keys and buttons end in the same two
 * callbacks.
 */
#pragma once
// The small widgets of a conversation pane: the typing line under the list, the in-place editor
// of a message, the jump pill above the list's bottom edge and the hovered row's tint.

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "app/shared_tickers.h"
#include "theme/theme_ink.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/emote_composer_controller.h"
#include "ui/chat/text/message_list_rules.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_ui_scale.h"

namespace tarvex {

// The line under the list that says who is typing, with the three dots on the shared phase; its
// accessible name is the line. A layout may draw it its own way (`paintEvent`).
class TypingLine : public QWidget {
  public:
    explicit TypingLine(QWidget* parent) : QWidget(parent) {
        setMinimumHeight(24);
        setVisible(false);
    }
    // The ticker subscription lasts as long as there are names: the first names subscribe, a
    // changed list keeps the same subscription, and an empty list drops it, so the hidden line
    // gets no ticks.
    void setNames(const QStringList& names) {
        _text = names.isEmpty() ? QString() : typingLineText(names);
        setAccessibleName(_text);
        const bool show = !names.isEmpty();
        if (show && _listener < 0) {
            _listener = SharedTickers::instance().typingDots().listen(this, [this](double t) {
                _phase = t;
                update();
            });
        } else if (!show && _listener >= 0) {
            SharedTickers::instance().typingDots().unlisten(_listener);
            _listener = -1;
        }
        setVisible(show);
        update();
    }
    QString text() const { return _text; }

  protected:
    // The dots' shared phase (0..1).
    double phase() const { return _phase; }
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::of(this);
        QPainter p(this);
        p.fillRect(rect(), theme.surface);
        QFont font = TarvexTypography::caption().withSize(11).font();
        font.setItalic(true);
        p.setFont(font);
        p.setPen(theme.textSecondary);
        const QFontMetrics fm(font);
        // A 4 px gap and three 6 px slots, 22 px in all, are kept free so that a long line is
        // elided before it pushes the dots out. At width 300 the text gets 300 - 24 - 22 = 254 px;
        // the clamp covers widgets narrower than 46 px.
        const int dotsWidth = 4 + 3 * 6;
        const QString shown = fm.elidedText(_text, Qt::ElideRight, std::max(0, width() - 24 - dotsWidth));
        const int textWidth = fm.horizontalAdvance(shown);
        p.drawText(QRect(12, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 3; ++i) {
            QColor c = theme.textSecondary;
            c.setAlphaF(float(typingDotOpacity(i, _phase)));
            p.setBrush(c);
            // Each 4 px dot starts 1 px into its slot: after a text 100 px wide they stand at x =
            // 117, 123 and 129.
            p.drawEllipse(QRectF(12 + textWidth + 4 + i * 6 + 1, height() / 2.0 - 2, 4, 4));
        }
    }

  private:
    QString _text;
    double _phase = 0;
    // The id from `listen`, or -1 while not subscribed; `setNames` tells the two apart by sign.
    int _listener = -1;
};

// The editor that stands over a row while its message is edited: the text (one to five lines)
// and the hint. Escape cancels, Enter saves, Shift+Enter breaks the line. In its touch form
// (the phone's page) "Cancel" and "Save" stand under the field in place of the hint, and Return
// breaks the line.
class MessageEditBox : public QWidget {
  public:
    static constexpr int kHintHeight = 16;
    static constexpr int kButtonsHeight = 28;

    // Both callbacks are called without a check, so neither may be empty. The box doesn't hide or
    // delete itself after a save or a cancel; that is left to them.
    MessageEditBox(const QString& text, std::function<void(QString)> onSubmit, std::function<void()> onCancel,
                   bool withButtons, QWidget* parent)
        : QWidget(parent),
          _onSubmit(std::move(onSubmit)),
          _onCancel(std::move(onCancel)),
          _withButtons(withButtons) {
        const TarvexTheme& theme = TarvexTheme::of(parent);
        // Without the fill the palette's window colour isn't painted and the row underneath would
        // show through.
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, theme.background.lighter(108));
        setPalette(palette);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(withButtons ? 8 : 12, 4, withButtons ? 8 : 12, 4);
        column->setSpacing(4);
        _field = new QPlainTextEdit(this);
        _field->setObjectName(QStringLiteral("messageEditField"));
        _controller = std::make_unique<EmoteComposerController>(_field);
        // The text enters through the controller and is read back through it on save, so other
        // code should use the controller too, not the field's raw text.
        _controller->setExpandedText(text);
        _field->setTabChangesFocus(true);
        setThemeStyleSheet(_field, [withButtons](const TarvexTheme& t) {
            return QStringLiteral(
                       "QPlainTextEdit { background: %1; color: %2; border: %4px solid %3;"
                       " border-radius: %5px; padding: 8px; }")
                .arg(t.surfaceAlt.name(), t.textPrimary.name(), t.accent.name(),
                     withButtons ? QStringLiteral("1") : QStringLiteral("1.5"),
                     QString::number(withButtons ? t.radiusSm : 8));
        });
        // Qt runs the filter installed last first, so this one sees a key before any filter the
        // controller's constructor put on the field.
        _field->installEventFilter(this);
        column->addWidget(_field);
        if (withButtons) {
            _field->setPlaceholderText(QStringLiteral("Edit your message..."));
            auto* buttons = new QHBoxLayout();
            buttons->setContentsMargins(0, 0, 0, 0);
            buttons->setSpacing(8);
            buttons->addStretch(1);
            _cancel = new TarvexButton(
                QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [this] { _onCancel(); }, this);
            _save = new TarvexButton(
                QStringLiteral("Save"), TarvexButtonVariant::filled,
                [this] { _onSubmit(_controller->expandedText()); }, this);
            for (TarvexButton* b : {_cancel, _save}) {
                b->setCompact(true);
                b->setObjectName(b == _save ? QStringLiteral("messageEditSave")
                                            : QStringLiteral("messageEditCancel"));
                ZoomedMetrics::setFixedHeight(b, kButtonsHeight);
                buttons->addWidget(b);
            }
            column->addLayout(buttons);
        } else {
            auto* hint = new QLabel(
                QStringLiteral("escape to cancel  •  enter to save  •  shift+enter for new line"), this);
            hint->setFont(TarvexTypography::caption().withSize(10).font());
            QPalette hintPalette = hint->palette();
            QColor hintColor = theme.textSecondary;
            hintColor.setAlphaF(0.5f);
            hintPalette.setColor(QPalette::WindowText, hintColor);
            hint->setPalette(hintPalette);
            hint->setFixedHeight(kHintHeight);
            column->addWidget(hint);
        }
        // Connected after the first text is in, so that text triggers no `fit()`; the call below
        // gives the field its first height.
        connect(_field->document(), &QTextDocument::contentsChanged, this, [this] { fit(); });
        fit();
    }
    QPlainTextEdit* field() const { return _field; }
    EmoteComposerController& controller() const { return *_controller; }
    // Both buttons exist only in the touch form; in the hint form these return null.
    TarvexButton* cancelButton() const { return _cancel; }
    TarvexButton* saveButton() const { return _save; }
    // One to five lines of the field, the hint or the buttons, and the padding.
    int wantedHeight() const {
        // The 4s are the column's top margin, its spacing and its bottom margin, and must change
        // with them. A 76 px field with the hint gives 76 + 8 + 16 + 4 = 104. Only the buttons'
        // height is scaled, because the hint's is set unscaled.
        return _field->minimumHeight() + 4 + 4 +
               (_withButtons ? KitScale::ipx(kButtonsHeight) : kHintHeight) + 4;
    }
    void focusAtEnd() {
        _field->setFocus();
        // `textCursor()` returns a copy, so moving it has no effect on the field until it is set
        // back.
        QTextCursor cursor = _field->textCursor();
        cursor.movePosition(QTextCursor::End);
        _field->setTextCursor(cursor);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != _field || event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            _onCancel();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (_withButtons || (key->modifiers() & Qt::ShiftModifier)) {
                // A plain newline starts a new block; the field's own handling of Shift+Return
                // would insert a Unicode line separator instead. A selection is replaced.
                _field->textCursor().insertText(QStringLiteral("\n"));
                return true;
            }
            // The text is handed over as it stands, even when empty; trimming or refusing it is up
            // to the callback.
            _onSubmit(_controller->expandedText());
            return true;
        }
        return false;
    }

  private:
    // The lines, the document's margins above and below them, the padding and the border.
    void fit() {
        const QFontMetrics fm(_field->font());
        // A plain text edit's document gives its height in lines, not pixels, with wrapped lines
        // counted. Nine lines clamp to 5 and the field scrolls; an empty document still gets 1.
        const int lines = std::clamp(int(_field->document()->size().height()), 1, 5);
        const int margins = 2 * int(std::ceil(_field->document()->documentMargin()));
        ZoomedMetrics::setMeasuredFixedHeight(
            _field, lines * fm.lineSpacing() + margins + KitScale::ipx(2 * 8 + 2 * 2));
    }

    QPlainTextEdit* _field;
    // Destroyed with the members, before the QWidget base deletes the child field, so the
    // controller never outlives the field it was given.
    std::unique_ptr<EmoteComposerController> _controller;
    std::function<void(QString)> _onSubmit;
    std::function<void()> _onCancel;
    bool _withButtons;
    TarvexButton* _cancel = nullptr;
    TarvexButton* _save = nullptr;
};

// The jump pill above the list's bottom edge.
class UnreadJumpPill : public QWidget {
  public:
    UnreadJumpPill(std::function<void()> onTap, QWidget* parent) : QWidget(parent), _onTap(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
        setVisible(false);
    }
    void setCount(int count) {
        _text = unreadJumpPillText(count);
        setAccessibleName(_text);
        const QFontMetrics fm(font());
        // Left padding, 14 px arrow box, gap, text, right padding: a text 80 px wide makes 122 px.
        // `paintEvent` repeats these offsets and uses the same font, so change both together.
        resize(12 + 14 + 4 + fm.horizontalAdvance(_text) + 12, std::max(14, fm.height()) + 12);
        update();
    }
    QString text() const { return _text; }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme.accent);
        p.drawRoundedRect(QRectF(rect()), std::min(20.0, height() / 2.0), std::min(20.0, height() / 2.0));
        QPen pen(theme.onAccent, 1.6);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // The centre of the arrow box, which spans x = 12 to 26; the shaft and both head strokes
        // meet 5 px below the middle.
        const double cx = 12 + 7, cy = height() / 2.0;
        p.drawLine(QPointF(cx, cy - 5), QPointF(cx, cy + 5));
        p.drawLine(QPointF(cx - 4, cy + 1), QPointF(cx, cy + 5));
        p.drawLine(QPointF(cx + 4, cy + 1), QPointF(cx, cy + 5));
        p.setFont(font());
        p.drawText(QRect(12 + 14 + 4, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, _text);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Releasing outside the pill drops the tap, so a press can be dragged off to cancel it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
            _onTap();
    }

  private:
    std::function<void()> _onTap;
    QString _text;
};

// The hovered row's tint: the primary text colour at 3 %.
class RowTint : public QWidget {
  public:
    explicit RowTint(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("rowHoverTint"));
        // The tint lies over the row, so without this it would take the clicks and hover meant for
        // the row.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QColor color() const { return withAlpha(TarvexTheme::of(this).textPrimary, 0.03); }

  protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color()); }
};

}  // namespace tarvex
