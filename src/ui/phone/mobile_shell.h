#pragma once
// The phone layout's root: four root tabs kept alive (Chats, Friends, Archive, Settings) above the
// system status banner and the bottom bar, and the page stack over them. The application shows
// it in place of the desktop layouts below 600 logical pixels. It keeps nothing of its own: the open
// conversation page follows the selection holders both layouts share, so narrowing and widening
// the window keeps the conversation, its draft and any running call.

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include "app/providers/base/preference_notifier.h"
#include "ui/routes/screen_route.h"

class QLabel;
class QStackedLayout;
class QPainter;
class QVariantAnimation;

namespace tarvex {

class AppState;
class MobileChatsTab;
class MobileNavBar;
class MobileNavigator;
class ScreenRegistry;
class SystemStatusBanner;
struct NotificationCard;
struct ScreenContext;
struct ChannelSidebarState;
struct StripState;

// The shown tab: 0 Chats, 1 Friends, 2 Archive, 3 Settings; kept for the life of the process.
SettableValue<int>& mobileTabProvider();

class MobileShell : public QWidget {
    Q_OBJECT
  public:
    MobileShell(AppState& state, ScreenRegistry& registry, ScreenContext& context,
                std::function<void()> onAdd, QWidget* parent = nullptr);

    // The rows the Chats tab lists: the servers and their counts, the friends and saved messages.
    void setState(const StripState& strip, const ChannelSidebarState& sidebar);

    MobileNavBar* navBar() const { return _bar; }
    MobileChatsTab* chatsTab() const { return _chats; }
    QWidget* tab(int index) const { return _tabs[index]; }
    SystemStatusBanner* statusBanner() const { return _banner; }
    MobileNavigator* navigator() const { return _navigator; }
    ScreenContext& context() const { return _context; }
    // A tab change is cross-fading.
    bool isFading() const;
    static constexpr int kTabFadeMs = 150;
    // The conversation page on the stack and what it shows; none without one.
    QWidget* conversationPage() const { return _page; }
    const ConversationKey& conversationKey() const { return _pageKey; }
    // Opens a notification card's conversation (the banner over a conversation page taps it).
    void setCardOpener(std::function<void(const NotificationCard&)> opener) {
        _cardOpener = std::move(opener);
    }
    // Opens the page of a route from the registry over the tabs (the conferences, a dashboard).
    void openPage(const ScreenRoute& route);

  signals:
    // The phone layout took the window (true) or handed it back.
    void shownChanged(bool shown);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    // The page colour, or the custom background under its veil, over `area` (shell coordinates).
    void paintBackdrop(QPainter& painter, const QRect& area) const;

  private:
    void showTab(int index);
    void queueSync();
    void syncPages();
    ConversationKey selectedConversation() const;
    QWidget* buildConversationPage(const ConversationKey& key);

    AppState& _state;
    ScreenRegistry& _registry;
    ScreenContext& _context;
    QStackedLayout* _stack;
    QWidget* _tabs[4];
    MobileChatsTab* _chats;
    QPointer<QWidget> _archiveContent;
    QPointer<QWidget> _settingsContent;
    SystemStatusBanner* _banner;
    MobileNavBar* _bar;
    MobileNavigator* _navigator;
    QPointer<QWidget> _page;
    // The custom background, decoded; none without one.
    QImage _backgroundImage;
    // The tab left, fading out over the one entered (none under reduced motion).
    QLabel* _fadeCover;
    QVariantAnimation* _fade;
    bool _fades;
    ConversationKey _pageKey;
    bool _syncQueued = false;
    std::function<void(const NotificationCard&)> _cardOpener;
};

}  // namespace tarvex
