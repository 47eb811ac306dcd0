/*
 * Wraps a child widget in a tap area, and that in a context menu target, and turns both gestures
 * into signals carrying a request. A tap or an activating key builds the profile request from the
 * row's own data plus the server's member record, then adds the anchor. The menu request uses the
 * row's data alone.
 */
#include "ui/chat/composer/profile_tap_target.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "theme/kit_scale.h"
#include "ui/components/context_menu_target.h"
#include "ui/components/overlay_anchor.h"

namespace tarvex {
namespace {

// Member records are plain strings, so an empty one is mapped to no value here.
std::optional<QString> nonEmpty(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return QString::fromStdString(text);
}

// Takes every hit over the child (which is made transparent to the pointer), so a tap anywhere on
// an avatar or a name is one tap; Enter and Space tap it from the keyboard.
class TapArea : public QWidget {
  public:
    TapArea(QWidget* child, std::function<void()> onTap, QWidget* parent = nullptr)
        : QWidget(parent), _onTap(std::move(onTap)) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(child);
        // Without this the child would be hit first and the press might never reach this widget.
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        // Each press rewrites the flag, so a press of another button cancels a left tap in
        // progress.
        _pressed = event->button() == Qt::LeftButton;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The release must be the left button and inside the area: pressing, dragging out and
        // letting go there does nothing.
        const bool tap =
            _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
        _pressed = false;
        event->accept();
        if (tap && _onTap) _onTap();
    }
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && _onTap) {
            _onTap();
            // A handled key is not passed on, so a parent doesn't act on it as well; other keys
            // keep their default handling.
            return;
        }
        QWidget::keyPressEvent(event);
    }

  private:
    std::function<void()> _onTap;
    bool _pressed = false;
};

}  // namespace

ChatProfileRequest chatProfileRequest(const QString& peerId, const std::optional<QString>& displayName,
                                      const std::optional<QString>& serverId,
                                      const ServerMembersLookup& members) {
    ChatProfileRequest request;
    request.peerId = peerId;
    request.nickname = displayName;
    request.serverId = serverId;
    // Without a server, a lookup or a loaded list, the request goes out with just the id, row name
    // and server id, so the card can still open.
    if (!serverId || !members) return request;
    const std::optional<std::vector<wire::MemberFfi>> list = members(*serverId);
    if (!list) return request;
    // Converted once, as member ids are compared as standard strings.
    const std::string id = peerId.toStdString();
    for (const wire::MemberFfi& member : *list) {
        if (member.peerId != id) continue;
        request.role = QString::fromStdString(member.role);
        if (!member.labels.empty()) request.labels = member.labels.items();
        request.twitchUsername = nonEmpty(member.twitchUsername);
        // The row's name wins. With an empty row name and a member nickname "Ann" the result is
        // "Ann"; if both are empty, the nickname becomes none.
        if (!displayName || displayName->isEmpty()) request.nickname = nonEmpty(member.nickname);
        break;
    }
    return request;
}

ProfileTapTarget::ProfileTapTarget(QString peerId, std::optional<QString> displayName,
                                   std::optional<QString> serverId, QWidget* child, QWidget* parent)
    : QWidget(parent),
      _peerId(std::move(peerId)),
      _displayName(std::move(displayName)),
      _serverId(std::move(serverId)),
      _child(child) {
    // The lambda runs at tap time, so it uses whatever lookup has been set by then, although none
    // exists during construction.
    auto* area = new TapArea(child, [this] { showChatProfile(); });
    area->setAccessibleName(accessibleLabel());
    ContextMenuTarget::Options menu;
    menu.label = QStringLiteral("User actions");
    menu.onOpen = [this](QPoint anchor) {
        emit userMenuRequested(ChatUserMenuRequest{_peerId, _serverId, _displayName, anchor});
    };
    _menu = new ContextMenuTarget(area, menu, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_menu);
    setAccessibleName(accessibleLabel());
}

QString ProfileTapTarget::accessibleLabel() const {
    // An empty name is treated like a missing one, which avoids a label with a bare possessive.
    if (_displayName && !_displayName->isEmpty())
        return QStringLiteral("Open ") + *_displayName + "'s profile";
    return QStringLiteral("Open profile");
}

QPoint ProfileTapTarget::profileAnchor() const {
    return overlayAnchorOf(this) + QPoint(0, KitScale::ipx(24));
}

void ProfileTapTarget::showChatProfile() {
    // Members are looked up afresh for each tap, so the card reflects the list as it is now. The
    // anchor is added here because the free function knows no widget.
    ChatProfileRequest request = chatProfileRequest(_peerId, _displayName, _serverId, _members);
    request.anchor = profileAnchor();
    emit profileRequested(request);
}

}  // namespace tarvex

#include "moc_profile_tap_target.cpp"
