#pragma once
// The staged link above the composer's input: the web preview card (thumbnail, title, source,
// a spinner while the preview loads) or the application-link card (what the link is and, for
// servers and shares, what the user already has). Each offers only "Remove link preview".

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <optional>

#include "ui/chat/text/link_card_rules.h"

namespace tarvex {

class AppState;
class LinkStager;
class TarvexPressable;

class StagedLinkCard : public QWidget {
  public:
    enum class Leading { thumbnail, placeholder, linkIcon };
    struct Content {
        QString title;
        QString subtitle;
        LinkCardTone tone = LinkCardTone::secondary;
        Leading leading = Leading::placeholder;
        QImage thumbnail;
        bool loading = false;
        TarvexLinkType linkType = TarvexLinkType::share;
        bool danger = false;  // the title and icon in the danger colour
    };

    StagedLinkCard(std::function<void()> onRemove, QWidget* parent = nullptr);
    void setContent(Content content);
    const Content& content() const { return _content; }
    TarvexPressable* removeButton() const { return _remove; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    Content _content;
    TarvexPressable* _remove = nullptr;
    QTimer _spin;
    int _angle = 0;
};

class StagedLinkArea : public QWidget {
    Q_OBJECT
  public:
    StagedLinkArea(AppState& state, LinkStager& stager, QWidget* parent = nullptr);
    StagedLinkCard* card() const { return _card; }

  private:
    void refresh();
    void validateShare(const TarvexLink& link);

    AppState& _state;
    LinkStager& _stager;
    StagedLinkCard* _card = nullptr;
    // A staged share link's check by the core: the url checked, whether it decoded, its root hash.
    QString _checkedUrl;
    bool _valid = true;
    std::optional<QString> _rootHash;
};

}  // namespace tarvex
