#pragma once
// The pieces both conversation panes put around their composer: the input bar frame, the emoji,
// sticker and GIF buttons, the reply bar and the staged-file bar, and the image view they use.

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace tarvex {

class TarvexPressable;

// The content on the surface colour, 12 px of horizontal and 8 of vertical inset, a 1 px top
// border unless something sits flush on top of it.
class ChatInputBarShell : public QWidget {
    Q_OBJECT
  public:
    explicit ChatInputBarShell(QWidget* content, QWidget* parent = nullptr);

    void setFlushTop(bool flushTop);
    bool isFlushTop() const { return _flushTop; }
    // Puts another view in the bar; the previous one is hidden, not deleted.
    void setContent(QWidget* content);
    QWidget* content() const { return _content; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QWidget* _content = nullptr;
    bool _flushTop = false;
};

// The open action gets the pressed button, so that the picker is anchored at it.
using PickerOpenAction = std::function<void(QWidget* button)>;

TarvexPressable* composerEmojiButton(PickerOpenAction open, QWidget* parent = nullptr);
TarvexPressable* composerStickerButton(PickerOpenAction open, QWidget* parent = nullptr);
TarvexPressable* composerGifButton(PickerOpenAction open, QWidget* parent = nullptr);

// An animated view for a path ending in ".gif" (any case), else a still image; both cover the box.
QWidget* gifAwareImage(const QString& path, double height, std::optional<double> width = std::nullopt,
                       QWidget* parent = nullptr);

struct ChatReplyPreview {
    std::optional<QString> authorName;
    std::optional<QString> text;
    std::optional<QString> imagePath;
    bool operator==(const ChatReplyPreview&) const = default;
};

class ChatReplyPreviewBar : public QWidget {
    Q_OBJECT
  public:
    ChatReplyPreviewBar(ChatReplyPreview preview, std::function<void()> onCancel, QWidget* parent = nullptr);

    QString titleText() const;
    bool hasThumbnail() const { return _thumbnail != nullptr; }
    QWidget* cancelButton() const { return _cancel; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ChatReplyPreview _preview;
    QWidget* _thumbnail = nullptr;
    QWidget* _cancel = nullptr;
};

struct StagedFilePreview {
    QString path;
    std::optional<QString> displayName;
    bool isImage = false;
    bool operator==(const StagedFilePreview&) const = default;
};

class StagedFilePreviewBar : public QWidget {
    Q_OBJECT
  public:
    StagedFilePreviewBar(StagedFilePreview file, std::function<void()> onRemove, QWidget* parent = nullptr);

    QString nameText() const;
    // The animated view, the still image or the file box.
    QWidget* thumbnail() const { return _thumbnail; }
    QWidget* removeButton() const { return _remove; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    StagedFilePreview _file;
    QWidget* _thumbnail = nullptr;
    QWidget* _remove = nullptr;
};

}  // namespace tarvex
