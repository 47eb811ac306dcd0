#pragma once
// A conversation as a full-screen phone page: the registry's conversation screen (its header,
// message list and composer), the same screen the desktop's main pane shows, whose header leads
// with the way back. Other screens (a voice stage, a server's settings) get a header of the
// page's own with Back and their name.

#include <QWidget>
#include <functional>
#include "ui/routes/screen_route.h"

class QLabel;

namespace tarvex {

class AppState;
class ScreenRegistry;
struct ScreenContext;

inline constexpr char kMobileChatRouteName[] = "mobile-chat";

class MobileChatPage : public QWidget {
    Q_OBJECT
  public:
    MobileChatPage(AppState& state, ScreenRegistry& registry, ScreenContext& context,
                   const ScreenRoute& route, std::function<void()> onBack, QWidget* parent = nullptr);
    const ScreenRoute& route() const { return _route; }
    QWidget* content() const { return _content; }
    QString title() const;
    // The header on screen: the conversation's own (with Back), or the page's for other screens.
    QWidget* header() const;

  private:
    QWidget* ownHeader(const QString& title, const std::function<void()>& onBack);

    ScreenRoute _route;
    QWidget* _paneHeader = nullptr;
    QLabel* _title = nullptr;
    QWidget* _content;
};

}  // namespace tarvex
