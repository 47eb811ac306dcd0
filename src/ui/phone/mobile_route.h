#pragma once
// The phone layout's pages: every full-screen page goes through one route value, made by
// `tarvexMobileRoute`, whose motion and timing are fixed when it is made (250 ms, or none while
// motion is reduced). The navigator stacks the pages over the phone shell; a covered page stays
// in place while another enters or leaves above it.

#include <QEasingCurve>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <algorithm>
#include <functional>

class QVariantAnimation;
class QWidget;

class QPainter;

namespace tarvex {

enum class TarvexRouteTransition { slideRight, slideUp, fade };

struct MobileRoute {
    std::function<QWidget*()> builder;
    QString name;  // "mobile-chat" for conversation pages, else empty as a rule
    TarvexRouteTransition transition = TarvexRouteTransition::slideRight;
    int durationMs = 250;  // 0 when motion was reduced at creation
};

inline constexpr int kMobileRouteMs = 250;

MobileRoute tarvexMobileRoute(std::function<QWidget*()> builder, QString name = {},
                              TarvexRouteTransition transition = TarvexRouteTransition::slideRight);

// Where a page stands at progress p (0 off screen, 1 in place), in a host of `size`: the offset of
// a slide, the share 1 - p of its travel (so a page moved by hand follows the pointer), and the
// opacity of a fade.
struct RouteFrame {
    int dx = 0;
    int dy = 0;
    double opacity = 1;
};
RouteFrame routeFrame(TarvexRouteTransition transition, double p, int width, int height);
// How a motion of the route runs in time: a slide eases out as it enters or springs back and
// leaves as its entrance backwards; a fade is linear.
QEasingCurve routeCurve(TarvexRouteTransition transition, bool entering);

class MobileNavigator : public QObject {
    Q_OBJECT
  public:
    // Pages cover `host` whole and follow its size.
    explicit MobileNavigator(QWidget* host);

    // What every page shows behind its content, in the host's coordinates: the host's own backdrop
    // (the page colour, or a custom background under its veil), so that a page always hides the
    // page or tab beneath it, however translucent the theme's page colour is. Without one, a page
    // fills itself with its palette's window colour.
    using Backdrop = std::function<void(QPainter& painter, const QRect& area)>;
    void setBackdrop(Backdrop backdrop) { _backdrop = std::move(backdrop); }

    // Builds the page and brings it in; `onPopped` runs once it has left.
    QWidget* push(const MobileRoute& route, std::function<void()> onPopped = {});
    // Takes the top page away with its route's motion backwards; `animated` false removes it at once.
    void pop(bool animated = true);
    void popAll();

    int depth() const { return int(_pages.size()); }
    QWidget* top() const;
    QString topName() const;
    const MobileRoute* routeOf(const QWidget* page) const;
    QList<QWidget*> pages() const;

    // A page's motion, for gestures that drive it by hand: where it stands (0 hidden, 1 in place),
    // whether its entrance has finished and it rests in place, moving it directly, and running it
    // back into place with its route's timing. A pop runs its exit from where the page stands.
    double progress(const QWidget* page) const;
    bool settled(const QWidget* page) const;
    void setProgress(QWidget* page, double p);
    void settle(QWidget* page);
    // A user gesture drives a page: nothing else should start a motion meanwhile.
    void beginUserGesture() { ++_gestures; }
    void endUserGesture() { _gestures = std::max(0, _gestures - 1); }
    bool userGestureInProgress() const { return _gestures > 0; }

  signals:
    void changed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Page {
        MobileRoute route;
        QPointer<QWidget> widget;
        std::function<void()> onPopped;
        double progress = 0;
        QPointer<QVariantAnimation> motion;
    };
    Page* entryOf(const QWidget* page);
    void place(QWidget* page, const MobileRoute& route, double p);
    QVariantAnimation* animate(QWidget* page, const MobileRoute& route, double from, double to,
                               std::function<void()> done);

    QWidget* _host;
    Backdrop _backdrop;
    QList<Page> _pages;
    int _gestures = 0;
};

}  // namespace tarvex
