#pragma once
// A small chip over a received screen share with the quality actually received (720p60), or the
// sender's own label while nothing has arrived yet.

#include <QPointer>
#include <QWidget>
#include <optional>

namespace tarvex::media {
class RTCVideoRenderer;
}

namespace tarvex {

class ShareQualityChip : public QWidget {
    Q_OBJECT
  public:
    ShareQualityChip(media::RTCVideoRenderer* renderer, std::optional<QString> label,
                     QWidget* parent = nullptr);

    // The received short side with the label's frame rate; the label itself before any frame.
    static QString receivedLabel(int width, int height, const std::optional<QString>& label);
    QString text() const { return _text; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void refresh();

    QPointer<media::RTCVideoRenderer> _renderer;
    std::optional<QString> _label;
    QString _text;
};

}  // namespace tarvex
