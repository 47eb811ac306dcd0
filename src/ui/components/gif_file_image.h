#pragma once
// An animated image read from a file (GIF attachments): the file is read off the UI thread and
// handed to an AnimatedGifImage that plays it.

#include <QPointer>
#include <QWidget>

#include "animated_gif_image.h"

namespace tarvex {

class GifFileImage : public QWidget {
    Q_OBJECT
  public:
    // Files beyond this are not read at all: an attachment's size is not ours to trust.
    static constexpr qint64 kMaxFileBytes = 64LL * 1024 * 1024;

    struct Options {
        std::optional<double> width;
        std::optional<double> height;
        BoxFit fit = BoxFit::cover;
        QWidget* fallback = nullptr;
    };

    GifFileImage(const QString& path, Options options, QWidget* parent = nullptr);

    void setPath(const QString& path);
    QString path() const { return _path; }
    bool hasFailed() const { return _failed; }
    AnimatedGifImage* image() const { return _image; }

    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void load();

    QString _path;
    Options _options;
    bool _failed = false;
    quint64 _generation = 0;
    QPointer<AnimatedGifImage> _image;
    QPointer<QWidget> _fallback;
};

}  // namespace tarvex
