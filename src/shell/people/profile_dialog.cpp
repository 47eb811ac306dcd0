// The full profile: the profile card in its full density with the person's showcase board
// beside it or under it.

#include <QBoxLayout>
#include <QPointer>
#include <algorithm>

#include "app/providers/app_state.h"
#include "app/services/showcase_board.h"
#include "ui/common/people/profile_card.h"
#include "ui/common/people/profile_showcase.h"
#include "ui/common/people/showcase_source.h"
#include "ui/common/people/showcase_surface.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"

namespace tarvex {

// Shares the window's width, less 48, between a card of 560 and panels of 340 with gaps of 12,
// shrinking all by one factor of at most 1. A window of 1280 with two sides gives 1208 / 1240,
// about 0.974: a card of about 546 and panels of about 331. Below 0.62 the parts are stacked: a
// window of 600 with one side gives 540 / 900 = 0.6, so card and panel are both 552 wide.
ProfileDialogLayout profileDialogLayout(const QSize& window, int sides) {
    ProfileDialogLayout out;
    const double d = window.width() - 48;
    if (sides > 0) out.scale = std::clamp((d - 12.0 * sides) / (340.0 * sides + 560), 0.0, 1.0);
    out.stacked = sides > 0 && out.scale < 0.62;
    // Stacked or without panels the card takes up to 560; the inner max keeps the width from going
    // negative in a window narrower than 48.
    out.cardWidth = sides > 0 && !out.stacked ? 560 * out.scale : std::min(560.0, std::max(0.0, d));
    out.panelWidth = out.stacked ? out.cardWidth : 340 * out.scale;
    return out;
}

namespace {

// The dialog's content: the card and the board's columns, laid out for the window, rebuilt when
// the person's board changes and when their showcase media have been read.
class ProfileDialogContent : public QWidget {
  public:
    // The source reads the id from _args because args has been moved from by then. This relies on
    // _args being declared before _showcase, as members are initialised in declaration order.
    ProfileDialogContent(AppState& state, ShellNavigator& navigator, ProfileCardArgs args, QWidget* window)
        : _state(state),
          _navigator(navigator),
          _args(std::move(args)),
          _window(window),
          _showcase(new ShowcaseSource(state, _args.peerId, this)) {
        setObjectName(QStringLiteral("profileDialog"));
        _args.full = true;
        connect(_showcase, &ShowcaseSource::boardChanged, this, [this] { rebuild(); });
        connect(_showcase, &ShowcaseSource::assetsChanged, this, [this] { rebuild(); });
        // The content is not told when the window changes size, so it watches the window's events
        // to lay itself out again.
        if (_window) _window->installEventFilter(this);
        rebuild();
    }

    // Each rebuild makes a new card, so the pointer should be fetched again and not kept.
    ProfileCardBody* card() const { return _card; }
    // The dialog card's size: the content and the dialog's inner space around it.
    QSize cardSize() const { return _cardSize; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _window && event->type() == QEvent::Resize) rebuild();
        // The event is passed on, so the window still handles its own resize.
        return QWidget::eventFilter(watched, event);
    }

  private:
    void rebuild() {
        // Qt refuses a second layout while the widget has one. Deleting the layout leaves the
        // widgets it arranged alive, which is why they are removed separately.
        delete layout();
        for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            child->hide();
            // Detached at once, or the loop that shows the new children would find the old ones
            // too. The deletion waits for the event loop, since a rebuild may run while one of
            // them is handling an event.
            child->setParent(nullptr);
            child->deleteLater();
        }
        const ShowcaseBoard board = _showcase->board();
        const int sides = int(board.hasLeft()) + int(board.hasRight());
        const QSize window = _window ? _window->size() : QSize(1000, 800);
        const ProfileDialogLayout layout = profileDialogLayout(window, sides);
        QBoxLayout* box = layout.stacked || sides == 0 ? static_cast<QBoxLayout*>(new QVBoxLayout(this))
                                                       : static_cast<QBoxLayout*>(new QHBoxLayout(this));
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(12);
        const auto panel = [&](const std::vector<ShowcaseBlock>& blocks) {
            const TarvexTheme& theme = TarvexTheme::applicationTheme();
            auto* surface = new ShowcaseSurface(withAlpha(theme.surfaceAlt, 0.92),
                                                withAlpha(theme.accent, 0.15), theme.radiusLg);
            surface->setObjectName(QStringLiteral("showcasePanel"));
            surface->setFixedWidth(int(layout.panelWidth));
            auto* inside = new QVBoxLayout(surface);
            inside->setContentsMargins(12, 12, 12, 12);
            inside->addWidget(new ShowcaseBoardColumn(blocks, _showcase->assets(), surface));
            return surface;
        };
        _card = new ProfileCardBody(_state, _navigator, _args, nullptr);
        _card->setFixedWidth(int(layout.cardWidth));
        // The route is looked up when the card asks to close, because the content is built before
        // it sits in a dialog.
        connect(_card, &ProfileCardBody::closeRequested, this, [this] {
            if (auto* route = TarvexDialogRoute::of(this)) route->dismiss();
        });
        // Side by side, each panel adds its own width and one gap of 12; stacked, the card's width
        // is the whole width.
        double width = layout.cardWidth;
        if (sides > 0 && !layout.stacked) {
            if (board.hasLeft()) box->addWidget(panel(board.left));
            box->addWidget(_card);
            if (board.hasRight()) box->addWidget(panel(board.right));
            width += sides * (12 + layout.panelWidth);
        } else {
            box->addWidget(_card);
            if (board.hasLeft()) box->addWidget(panel(board.left));
            if (board.hasRight()) box->addWidget(panel(board.right));
        }
        box->addStretch(1);
        // Children added to a shown widget stay hidden until the event loop shows them, and the
        // layout would leave them out of its size.
        for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) child->show();
        adjustSize();
        // Beside panels the content is at least 560 high, so a short card and board do not give a
        // flat dialog.
        const int height = std::max(sizeHint().height(), sides > 0 && !layout.stacked ? 560 : 0);
        _cardSize = QSize(int(width) + 48, height + 48);
        // During construction there is no parent yet and this finds nothing, so showProfileDialog
        // sets the first size itself. Later rebuilds resize the open dialog from here.
        for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
            if (auto* dialog = qobject_cast<TarvexDialog*>(up)) {
                dialog->setCardSize(_cardSize);
                break;
            }
        }
    }

    AppState& _state;
    ShellNavigator& _navigator;
    ProfileCardArgs _args;
    QPointer<QWidget> _window;
    ShowcaseSource* _showcase;
    QSize _cardSize;
    ProfileCardBody* _card = nullptr;
};

}  // namespace

// state and navigator are captured by reference and must outlive the dialog. The window is held by
// a QPointer, which turns null if the window is destroyed; the content then lays itself out for
// 1000 by 800.
QWidget* showProfileDialog(AppState& state, ShellNavigator& navigator, QWidget* context,
                           ProfileCardArgs args) {
    QPointer<QWidget> window(context->window());
    return showTarvexDialog(
        [&state, &navigator, args, window](TarvexDialogRoute*) {
            auto* content = new ProfileDialogContent(state, navigator, args, window);
            auto* dialog = new TarvexDialog(QString(), content);
            dialog->setCardSize(content->cardSize());
            return dialog;
        },
        context);
}

}  // namespace tarvex
