#pragma once
// A conversation as a full-screen phone page: a header with the way back and the conversation's
// name over the registry's conversation screen (its message list and composer), the same screen
// the desktop's main pane shows.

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

  private:
    ScreenRoute _route;
    QLabel* _title;
    QWidget* _content;
};

}  // namespace tarvex
