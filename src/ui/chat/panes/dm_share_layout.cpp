#include "dm_share_layout.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/providers/app_state.h"
#include "app/providers/people/profile_provider.h"
#include "conversation_pane.h"
#include "inline_call_panel.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/active_call_bar.h"
#include "ui/components/chat_overlay.h"
#include "ui/components/overlay_fade.h"
#include "ui/components/status_dot.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/screen_share/dm_screen_share_view.h"
#include "ui/screen_share/share_volume_button.h"

namespace tarvex {

namespace {

QLabel* pillText(const QString& text, const QColor& color, bool semiBold, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(TarvexTypography::caption().withSize(12).withWeight(semiBold ? 600 : 400).font());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// The call's controls over the shared screen: who the call is with and for how long, the
// microphone, camera and share controls, the share's volume while the peer shares, end call.
class CallControlsPill : public QWidget {
  public:
    CallControlsPill(AppState& state, QString peerId, QWidget* parent)
        : QWidget(parent), _state(state), _peerId(std::move(peerId)) {
        setObjectName(QStringLiteral("dmCallControlsPill"));
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(QColor(0, 0, 0, 77));
        shadow->setOffset(0, 4);
        shadow->setBlurRadius(16);
        setGraphicsEffect(shadow);
        _row = new QHBoxLayout(this);
        _row->setContentsMargins(14, 6, 8, 6);
        _row->setSpacing(0);
        state.callProvider().observe(this, [this](const CallState& call) {
            if (_built && sameControls(call, _drawn)) return;
            rebuild();
        });
        connect(&state.profileProvider(), &StateHolder::changed, this, [this] { rebuild(); });
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintMediaPill(p, rect(), TarvexTheme::of(this));
    }

  private:
    static bool sameControls(const CallState& a, const CallState& b) {
        return a.status == b.status && a.startedAt == b.startedAt && a.isMuted == b.isMuted &&
               a.isVideoEnabled == b.isVideoEnabled && a.isScreenSharing == b.isScreenSharing &&
               a.remoteScreenSharing == b.remoteScreenSharing;
    }

    void rebuild() {
        const CallState call = _state.callProvider().state();
        _drawn = call;
        _built = true;
        while (QLayoutItem* item = _row->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        const TarvexTheme& theme = TarvexTheme::of(this);
        _row->addWidget(new StatusDot(theme.success, 8, true, QString(), this));
        _row->addSpacing(8);
        if (call.status == CallStatus::connecting) {
            _row->addWidget(pillText(QStringLiteral("Connecting..."), theme.textSecondary, false, this));
        } else {
            const QString name = QString::fromStdString(
                displayNameFor(_state.profileProvider().state(), _peerId.toStdString()));
            _row->addWidget(pillText(name, theme.textPrimary, true, this));
            _row->addSpacing(8);
            TextStyle style = TarvexTypography::caption().withSize(12).withColor(theme.textSecondary);
            _row->addWidget(
                new CallDurationText(call.startedAt.value_or(QDateTime::currentDateTime()), style, this));
        }
        _row->addSpacing(16);
        const auto controls =
            makeCallControls(_state, call, false, this, 16, 14, {true, false, true, true, false, true});
        _row->addWidget(controls[0]);
        _row->addSpacing(4);
        _row->addWidget(controls[2]);
        _row->addSpacing(4);
        _row->addWidget(controls[3]);
        if (call.remoteScreenSharing) {
            _row->addSpacing(4);
            auto* volume = new ShareVolumeButton(_state, 16, 4, this);
            volume->setObjectName(QStringLiteral("dmShareVolume"));
            _row->addWidget(volume);
        }
        _row->addSpacing(8);
        _row->addWidget(controls[5]);
        adjustSize();
    }

    AppState& _state;
    QString _peerId;
    QHBoxLayout* _row;
    CallState _drawn;
    bool _built = false;
};

// The conversation's panel: 360 px on the surface colour at 88 % with a line along its left edge.
class ChatPanel : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::of(this);
        QPainter p(this);
        QColor fill = theme.surface;
        fill.setAlphaF(0.88f);
        p.fillRect(rect(), fill);
        QColor line = theme.border;
        line.setAlphaF(0.5f);
        p.fillRect(QRect(0, 0, 1, height()), line);
    }
};

}  // namespace

DmShareLayout::DmShareLayout(AppState& state, QString peerId, ConversationPane* pane, bool chatOpen,
                             QWidget* parent)
    : QWidget(parent), _state(state), _pane(pane), _chatOpen(chatOpen) {
    setObjectName(QStringLiteral("dmShareLayout"));
    _view = new DmScreenShareView(state, peerId, this);
    _panel = new ChatPanel;
    auto* column = new QVBoxLayout(_panel);
    column->setContentsMargins(1, 0, 0, 0);
    pane->placeBody(column);
    _slider = new OverlaySlider(_panel, _chatOpen, this);
    _tab = new ChatOverlayToggleButton(this);
    _tab->setChatOpen(_chatOpen);
    _pill = new CallControlsPill(state, peerId, this);
    _pill->adjustSize();
    // The chat panel open or the composer focused hold the overlays.
    _view->holdOverlays = [this] {
        QWidget* focus = QApplication::focusWidget();
        return _chatOpen || (focus && _pane->composer() && _pane->composer()->isAncestorOf(focus));
    };
    connect(_view, &DmScreenShareView::overlaysVisibleChanged, this, &DmShareLayout::fadeOverlays);
    connect(_tab, &ChatOverlayToggleButton::toggled, this, [this] {
        _chatOpen = !_chatOpen;
        _tab->setChatOpen(_chatOpen);
        _slider->setOpen(_chatOpen);
        emit chatOpenChanged(_chatOpen);
    });
    connect(_tab, &ChatOverlayToggleButton::hoverEntered, _view, &DmScreenShareView::pinOverlays);
    connect(_tab, &ChatOverlayToggleButton::hoverLeft, _view, &DmScreenShareView::resetOverlayTimer);
    connect(_slider, &OverlaySlider::widthChanged, this, &DmShareLayout::place);
    // The pill is placed again when its controls change its width.
    _pill->installEventFilter(this);
    // Pointer activity anywhere over the layout, the overlays included, brings them back.
    new PointerActivity(this, [this] { _view->resetOverlayTimer(); });
    _slider->show();
    _tab->show();
    _pill->show();
    place();
}

DmShareLayout::~DmShareLayout() = default;

void DmShareLayout::fadeOverlays(bool visible) {
    fadeOverlay(_pill, visible);
    fadeOverlay(_tab, visible);
}

void DmShareLayout::resizeEvent(QResizeEvent*) {
    place();
}

bool DmShareLayout::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _pill && event->type() == QEvent::Resize)
        _pill->move((width() - _pill->width()) / 2, height() - 16 - _pill->height());
    return QWidget::eventFilter(watched, event);
}

void DmShareLayout::place() {
    const QRect area = rect();
    _view->setGeometry(area);
    const int shown = _slider->visibleWidth();
    _slider->setGeometry(area.right() + 1 - shown, 0, shown, area.height());
    _tab->move(area.right() + 1 - shown - _tab->width(), (area.height() - _tab->height()) / 2);
    _pill->adjustSize();
    _pill->move((area.width() - _pill->width()) / 2, area.height() - 16 - _pill->height());
    _slider->raise();
    _tab->raise();
    _pill->raise();
}

}  // namespace tarvex

#include "moc_dm_share_layout.cpp"
