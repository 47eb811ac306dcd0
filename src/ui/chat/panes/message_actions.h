#pragma once
// What a message row offers and the floating bar that offers it. The panes decide which actions
// a message has (`messageActionsFor`); the bar shows one button per action in a fixed order and
// always ends with the more button, which opens the same actions as a menu.

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "app/models/reaction_map.h"

namespace tarvex {

enum class MessageAction { download, copy, copyImage, react, reply, proof, pin, edit, remove };

struct MessageActionSet {
    bool download = false;
    bool copy = false;
    bool copyImage = false;
    bool react = false;
    bool reply = false;
    bool proof = false;
    bool pin = false;
    bool edit = false;
    bool remove = false;
    bool pinned = false;  // the pin action unpins
    bool operator==(const MessageActionSet&) const = default;

    bool has(MessageAction action) const;
};

// What decides a message's actions.
struct MessageActionContext {
    bool isOwn = false;
    bool hasId = false;
    QString text;
    bool hasAttachment = false;
    bool imageOnDisk = false;  // an image attachment with a file on this device
    bool fileOnDisk = false;   // any attachment with a file on this device
    bool channel = false;
    bool meetingChat = false;
    bool readOnly = false;  // a guest's read-only channel: copying, saving and the message proof
    bool mayPin = false;    // the user's permissions in the server are loaded and allow managing channels
    bool pinned = false;
};

MessageActionSet messageActionsFor(const MessageActionContext& context);

// The bar's buttons in their order (the more button follows them always).
QList<MessageAction> messageBarActions(const MessageActionSet& actions);
QString messageActionLabel(MessageAction action);
// The bar shows for an own message with an id, or when it has any of reply, react, download,
// copy, copy image or proof.
bool messageBarShows(const MessageActionSet& actions, bool isOwn, bool hasId);

// The quick reactions that head the message menu, in order.
const QStringList& quickReactions();

// A reaction key's toggle: whether the user's tap removes their reaction (they hold it) or adds it.
bool reactionToggleRemoves(const ReactionMap& reactions, const QString& key, const QString& ownId);

class MessageActionBar : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 28;

    explicit MessageActionBar(const MessageActionSet& actions, QWidget* parent = nullptr);

    // The button of an action (tests), or none.
    QWidget* button(MessageAction action) const;
    QWidget* moreButton() const { return _more; }
    QStringList labels() const;
    bool isHovered() const { return _hovered; }

  signals:
    // `anchor` is the button's bottom-left corner in global coordinates.
    void triggered(MessageAction action, QPoint anchor);
    void moreRequested(QPoint anchor);
    void hoverChanged(bool hovered);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    QList<std::pair<MessageAction, QWidget*>> _buttons;
    QWidget* _more = nullptr;
    bool _hovered = false;
};

}  // namespace tarvex
