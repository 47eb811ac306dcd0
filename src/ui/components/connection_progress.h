#pragma once
// The connection badge of a conversation header: an icon and a short label for how the
// conversation is connected, with a longer explanation as its tooltip.

#include <QWidget>
#include <optional>

namespace tarvex {

enum class ConnectionStage { offline, alone, encrypted, customNetwork };

class ConnectionProgress : public QWidget {
    Q_OBJECT
  public:
    ConnectionProgress(ConnectionStage stage, std::optional<QString> tooltip = std::nullopt,
                       QWidget* parent = nullptr);

    void setStage(ConnectionStage stage);
    ConnectionStage stage() const { return _stage; }
    QString label() const;
    QString tooltipText() const;
    QColor color() const;

    static QString defaultTooltip(ConnectionStage stage);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ConnectionStage _stage;
    std::optional<QString> _tooltip;
    class TarvexTooltip* _bubble;
};

}  // namespace tarvex
