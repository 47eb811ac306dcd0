#include "ui/phone/mobile_profile_sheet.h"

#include <QEvent>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include "shell/people/profile_card.h"
#include "ui/phone/mobile_shell.h"
#include "ui/phone/phone_parts.h"
#include "ui/phone/phone_sheet.h"
#include "ui/routes/screen_registry.h"

namespace tarvex {

namespace {

// Keeps the scroll area as tall as the card, at most 90 % of the window; a taller card scrolls.
// The card rebuilds as its holders change, and the height follows.
class ProfileSheetFit : public QObject {
  public:
    ProfileSheetFit(QScrollArea* scroll, QWidget* card, QWidget* window)
        : QObject(card), _scroll(scroll), _card(card), _window(window) {
        card->installEventFilter(this);
        fit();
    }
    void fit() {
        const int cap = _window ? _window->height() * 9 / 10 - 32 : 600;
        _scroll->setFixedHeight(std::max(1, std::min(_card->sizeHint().height(), cap)));
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _card && event->type() == QEvent::LayoutRequest) fit();
        return false;
    }

  private:
    QScrollArea* _scroll;
    QWidget* _card;
    QPointer<QWidget> _window;
};

}  // namespace

PhoneSheet* showMobileProfileSheet(QWidget* context, AppState& state, ShellNavigator& navigator,
                                   const QString& peerId, const QString& role,
                                   std::optional<QString> serverId) {
    PhoneSheet* sheet = PhoneSheet::open(context, QStringLiteral("profileSheet"));
    if (!sheet) return nullptr;
    QWidget* window = sheet->parentWidget();
    ProfileCardArgs args{peerId, QString(), role, std::move(serverId), true};
    auto* card = new ProfileCardBody(state, navigator, std::move(args));
    card->setObjectName(QStringLiteral("profileCard"));
    QWidget* body = nullptr;
    QScrollArea* scroll = phoneScrollArea(sheet->card(), &body);
    scroll->setObjectName(QStringLiteral("profileScroll"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(card);
    sheet->column()->addWidget(scroll);
    auto* fit = new ProfileSheetFit(scroll, card, window);
    QObject::connect(card, &ProfileCardBody::closeRequested, sheet, &PhoneSheet::dismiss);
    sheet->present();
    fit->fit();
    return sheet;
}

void registerMobileProfileSheet(ScreenRegistry& registry) {
    registry.addOpener(RouteKind::phoneProfile,
                       [](const ScreenRoute& route, ScreenContext& context, QWidget* over) {
                           if (!over || route.target.isEmpty()) return;
                           showMobileProfileSheet(over, context.state, context.navigator, route.target,
                                                  route.title, route.conversation.serverId);
                       });
    // While the phone layout has the window, a profile opened anywhere (a message's author, a
    // mention, a header) is this sheet; the desktop's card stays the desktop's.
    const ScreenRegistry::Opener* desktop = registry.opener(RouteKind::peerCard);
    if (!desktop) return;
    registry.addOpener(RouteKind::peerCard,
                       [card = *desktop](const ScreenRoute& route, ScreenContext& context, QWidget* over) {
                           auto* phone = over ? over->window()->findChild<MobileShell*>() : nullptr;
                           if (phone && phone->isVisible() && !route.target.isEmpty()) {
                               showMobileProfileSheet(over, context.state, context.navigator, route.target,
                                                      {}, route.conversation.serverId);
                               return;
                           }
                           card(route, context, over);
                       });
}

}  // namespace tarvex
