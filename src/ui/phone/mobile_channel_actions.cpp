/*
 * Opens a sheet over the page and refills its one card for each of four views: the action list,
 * the delete question and the two gate lists. A state object owned by the sheet holds the channel
 * as it was on opening and a working copy of its gates. Taps that change the view go through a
 * queued call to show(), which clears the card, fills it and animates the height. Gate changes run
 * as coroutines through commitGate, which awaits the core before touching the copy. Renaming and
 * deleting outlive the sheet, so they work on copied values and report on the page beneath.
 */
#include "ui/phone/mobile_channel_actions.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QVariantAnimation>
#include <algorithm>
#include "app/detached_task.h"
#include "app/reduce_motion_controller.h"
#include "bridge/api/crdt.h"
#include "ui/common/sidebar/channel_access_rules.h"
#include "tarvex/log_area.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/animations/kit_curves.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_toast.h"
#include "ui/phone/phone_parts.h"
#include "ui/phone/phone_sheet.h"
#include "ui/settings/admin_parts.h"
#include "ui/settings/channel_access_dialogs.h"

namespace tarvex {

namespace {

// The value picks the fill method in show(). The two gate views, visibility and posting, share
// fillAccess and differ only in which SheetGate they read.
enum class ChannelSheetView { actions, deleteConfirm, visibility, posting };

constexpr int kViewResizeMs = 200;

// One gate of the channel as the sheet holds it: a tier and, for a label gate, its labels.
struct SheetGate {
    // One of "everyone", "moderator" or "admin" when set here; the same string goes to the core.
    QString tier;
    // An empty list means that the tier alone decides; setTier asks for confirmation only when
    // this list has entries.
    QStringList labels;
};

// The sheet's state: the view shown and its copy of the two gates, which change only when the
// core has taken a change made here.
class ChannelActionsState : public QObject {
  public:
    // The sheet is the QObject parent, so the state is deleted with it. Both gates are read from
    // the member _channel, since the parameter has been moved from by then; _channel must
    // therefore stay declared above _visibility and _posting.
    ChannelActionsState(PhoneSheet* sheet, AppState& state, QString serverId, ChannelInfo channel,
                        bool manage, std::function<void()> onChanged)
        : QObject(sheet),
          _sheet(sheet),
          _beneath(sheet->parentWidget()),
          _state(state),
          _serverId(std::move(serverId)),
          _channel(std::move(channel)),
          _manage(manage),
          _onChanged(std::move(onChanged)),
          _visibility{_channel.visibility, _channel.visibilityLabels},
          _posting{_channel.posting, _channel.postingLabels} {}

    // Replaces all the card's content with the given view. The first call comes before the sheet
    // is presented and so never animates; a call with the view already shown, as after a gate
    // change, rebuilds it without a height tween.
    void show(ChannelSheetView view) {
        // A change of view, on a sheet already shown, grows or shrinks it from the height it shows.
        const bool resizes = _view != view && _sheet->isVisible();
        // The height showing above the window's lower edge: in a sheet 800 high with the card at y
        // 500 it is 300. It has to be read before the tween stops and the content is cleared, so
        // that a change made in mid-tween continues from where the card stands.
        const int before = _sheet->height() - _sheet->card()->y();
        if (_tween) _tween->stop();
        _view = view;
        _sheet->clear();
        switch (view) {
            case ChannelSheetView::actions:
                fillActions();
                break;
            case ChannelSheetView::deleteConfirm:
                fillDeleteConfirm();
                break;
            case ChannelSheetView::visibility:
            case ChannelSheetView::posting:
                fillAccess(view == ChannelSheetView::visibility);
                break;
        }
        // Room below the content while the card is taller than it (a shrinking sheet).
        _sheet->column()->addStretch(1);
        // Runs last, as the target height is known only once the new content and its stretch are
        // in the column.
        if (resizes) tweenHeight(before);
    }

    // The card's shown height goes from `before` to its new content's over 200 ms, easing out;
    // at once with motion reduced. Meanwhile the card keeps at least its content's height, the
    // part below the window's edge not yet shown.
    void tweenHeight(int before) {
        QWidget* card = _sheet->card();
        // The sheet places the card for its new content first.
        QCoreApplication::sendPostedEvents(card, QEvent::LayoutRequest);
        // The full height of the new content as the sheet has just laid it out, and so the tween's
        // end value. Without the layout pass above, this would still be the old view's height and
        // the tween would be skipped.
        const int after = card->height();
        const int duration = ReduceMotionController::duration(kViewResizeMs);
        if (after == before || duration == 0) return;
        PhoneSheet* sheet = _sheet;
        // Keeps the card's top `shown` pixels above the lower edge. Growing from 300 to 420 in a
        // sheet 800 high starts at y 500 with the card already 420 high, 120 of it below the edge;
        // shrinking from 420 to 300 starts at y 380 with 120 of stretch under the content.
        const auto place = [sheet, card](int shown) {
            card->setGeometry(0, sheet->height() - shown, sheet->width(),
                              std::max(shown, std::min(card->sizeHint().height(), sheet->height())));
        };
        _tween = new QVariantAnimation(sheet);
        _tween->setObjectName(QStringLiteral("sheetHeightTween"));
        _tween->setDuration(duration);
        _tween->setEasingCurve(KitCurves::easeOutCubic());
        _tween->setStartValue(before);
        _tween->setEndValue(after);
        // With the card as context object the connection ends when the card is destroyed, so
        // `place` never runs on a card that has gone.
        QObject::connect(_tween, &QVariantAnimation::valueChanged, card,
                         [place](const QVariant& value) { place(value.toInt()); });
        // The layout pass has already moved the card to its final place; this sets it back to the
        // old height before anything is painted, so that the end state doesn't flash up first.
        place(before);
        // The animation deletes itself on finishing or on the stop() in show(). _tween is a
        // QPointer and turns null then, which makes the check there valid.
        _tween->start(QAbstractAnimation::DeleteWhenStopped);
    }

  private:
    // A view change runs after the tap that asked for it, since it replaces the tapped row.
    void switchTo(ChannelSheetView view) {
        QPointer<ChannelActionsState> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, view] {
                if (self) self->show(view);
            },
            Qt::QueuedConnection);
    }

    // Asked again after each wait on the core or on a dialog, because the user may have closed the
    // sheet meanwhile. The QPointer covers a sheet already deleted, isVisible() one that is only
    // hidden.
    bool sheetOpen() const { return _sheet && _sheet->isVisible(); }

    // The name line appears for everyone; the rows below it depend on what channelManageActions
    // offers for this channel and this user. The trailing texts come from the sheet's own gates
    // and not from _channel, so going back from a gate view shows the change just made.
    void fillActions() {
        auto* title = new QWidget(_sheet->card());
        title->setObjectName(QStringLiteral("channelSheetTitle"));
        auto* line = new QHBoxLayout(title);
        line->setContentsMargins(16, 0, 16, 8);
        line->setSpacing(8);
        const bool voice = _channel.type == ChannelType::voice;
        line->addWidget(new PhoneGlyph(voice ? ShellGlyph::speaker : ShellGlyph::hash, 18,
                                       &TarvexTheme::textSecondary, title));
        QLabel* name = phoneLabel(QString(), TarvexTypography::heading(), &TarvexTheme::textPrimary, title);
        name->setObjectName(QStringLiteral("sheetTitle"));
        // Lets the layout squeeze the label below its text width, so a long name can't widen the
        // card. The text is cut to the window's width less 64, which covers the two margins of 16,
        // the gap of 8 and the glyph of 18, 58 in all, with 6 to spare. The tooltip keeps the full
        // name.
        name->setMinimumWidth(1);
        name->setText(
            name->fontMetrics().elidedText(_channel.name, Qt::ElideRight, _sheet->window()->width() - 64));
        name->setToolTip(_channel.name);
        line->addWidget(name, 1);
        _sheet->column()->addWidget(title);
        // A child added to a parent already on screen stays hidden until it is shown, and layouts
        // leave hidden widgets out of their size. Without this call tweenHeight would measure the
        // card without the title; the other fill methods call show() for the same reason.
        title->show();
        const ChannelManageActions offered = channelManageActions(_channel, _manage);
        if (!offered.manage) return;
        _sheet->addAction(KitIcon::pencil, QStringLiteral("Rename Channel"), [this] { askRename(); });
        _sheet->addStep(KitIcon::people, QStringLiteral("Visibility"),
                        accessTrailing(_visibility.tier, _visibility.labels),
                        [this] { switchTo(ChannelSheetView::visibility); });
        if (offered.posting) {
            _sheet->addStep(KitIcon::textLines, QStringLiteral("Who Can Post"),
                            accessTrailing(_posting.tier, _posting.labels),
                            [this] { switchTo(ChannelSheetView::posting); });
        }
        if (offered.temporaryAccess) {
            _sheet->addAction(KitIcon::calendar, QStringLiteral("Temporary Access"),
                              [s = &_state, beneath = _beneath, channel = _channel, serverId = _serverId] {
                                  if (beneath)
                                      showChannelGrantsDialog(beneath, *s, channel.channelId, channel.name,
                                                              serverId);
                              });
        }
        _sheet->addRule(16);
        _sheet->addStep(
            KitIcon::trash, QStringLiteral("Delete Channel"), {},
            [this] { switchTo(ChannelSheetView::deleteConfirm); }, true);
    }

    // Builds the list for one gate: a back button, three tier rows and a custom row for labels.
    // The rows only start a change; the mark moves when commitGate has the core's answer and calls
    // show() again.
    void fillAccess(bool visibility) {
        const SheetGate& gate = visibility ? _visibility : _posting;
        auto* header = new QWidget(_sheet->card());
        auto* line = new QHBoxLayout(header);
        line->setContentsMargins(8, 0, 16, 8);
        line->setSpacing(4);
        auto* back = new PhoneRow(header);
        back->setObjectName(QStringLiteral("sheetBack"));
        back->setAccessibleName(QStringLiteral("Back"));
        // The icon of 20 and the margins of 8 on both sides make up the 36. As the button has no
        // text, its accessible name is what a screen reader can announce.
        back->setFixedSize(36, 36);
        auto* backLine = new QHBoxLayout(back);
        backLine->setContentsMargins(8, 8, 8, 8);
        backLine->addWidget(new KitIconView(KitIcon::chevronLeft, &TarvexTheme::textPrimary, 20, back));
        back->onTap = [this] { switchTo(ChannelSheetView::actions); };
        line->addWidget(back);
        QLabel* title = phoneLabel(visibility ? QStringLiteral("Visibility") : QStringLiteral("Who Can Post"),
                                   TarvexTypography::heading(), &TarvexTheme::textPrimary, header);
        title->setObjectName(QStringLiteral("sheetTitle"));
        line->addWidget(title, 1);
        _sheet->column()->addWidget(header);
        header->show();
        // An index into the two arrays below, or 3 for the custom row. The arrays must keep the
        // same order as each other and as these indices, or a tap would send another tier than the
        // row names.
        const int chosen = chosenAccessOption(gate.tier, gate.labels);
        const QString tiers[] = {QStringLiteral("everyone"), QStringLiteral("moderator"),
                                 QStringLiteral("admin")};
        const QString labels[] = {QStringLiteral("Everyone"), QStringLiteral("Moderator+"),
                                  QStringLiteral("Admin+")};
        for (int i = 0; i < 3; ++i) {
            addOption(labels[i], chosen == i,
                      [this, visibility, tier = tiers[i]] { setTier(visibility, tier); });
        }
        const QString custom =
            gate.labels.isEmpty()
                ? QStringLiteral("Custom…")
                : QStringLiteral("Custom (") + accessTrailing(gate.tier, gate.labels) + QStringLiteral(")");
        addOption(custom, chosen == 3, [this, visibility] { editLabels(visibility); });
    }

    // Makes one radio-like row. Selection shows in the icon, weight and colour, and is repeated in
    // the accessible name ("Everyone, selected") for those who can't see these. The object name
    // ends in the label, so for the custom row it changes with the gate's labels.
    void addOption(const QString& label, bool selected, std::function<void()> run) {
        const TarvexTheme& theme = TarvexTheme::of(_sheet);
        auto* row = new PhoneRow(_sheet->card());
        row->setObjectName(QStringLiteral("accessOption:") + label);
        row->setAccessibleName(selected ? label + QStringLiteral(", selected") : label);
        row->setProperty("selected", selected);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 12, 16, 12);
        line->setSpacing(16);
        line->addWidget(new KitIconView(selected ? KitIcon::successMark : KitIcon::emptyCircle,
                                        selected ? theme.accent : theme.textSecondary, 20, row));
        line->addWidget(phoneLabel(label, TarvexTypography::body().withWeight(selected ? 600 : 400),
                                   selected ? &TarvexTheme::accentText : &TarvexTheme::textPrimary, row),
                        1);
        row->onTap = std::move(run);
        _sheet->column()->addWidget(row);
        row->show();
    }

    // Asks within the same sheet, without a further dialog. Cancel goes back to the action list;
    // Delete starts deleteChannel, which closes the sheet itself.
    void fillDeleteConfirm() {
        auto* body = new QWidget(_sheet->card());
        body->setObjectName(QStringLiteral("deleteConfirm"));
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(16, 8, 16, 8);
        column->setSpacing(8);
        column->addWidget(new KitIconView(KitIcon::trash, &TarvexTheme::danger, 32, body), 0,
                          Qt::AlignHCenter);
        QLabel* title = phoneLabel(QStringLiteral("Delete #") + _channel.name + QStringLiteral("?"),
                                   TarvexTypography::heading(), &TarvexTheme::textPrimary, body);
        title->setObjectName(QStringLiteral("sheetTitle"));
        title->setAlignment(Qt::AlignHCenter);
        title->setWordWrap(true);
        column->addWidget(title);
        QLabel* note = phoneLabel(QStringLiteral("This cannot be undone."), TarvexTypography::body(),
                                  &TarvexTheme::textSecondary, body);
        note->setAlignment(Qt::AlignHCenter);
        column->addWidget(note);
        // Made without a parent: addLayout further down hands this layout and its two buttons to
        // `body`, which then owns them.
        auto* buttons = new QHBoxLayout();
        buttons->setSpacing(8);
        auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost,
                                        [this] { switchTo(ChannelSheetView::actions); });
        cancel->setObjectName(QStringLiteral("deleteCancel"));
        auto* remove = new TarvexButton(QStringLiteral("Delete"), TarvexButtonVariant::danger, [this] {
            startDetached(deleteChannel(), logs::app(u"Deleting a channel failed: "));
        });
        remove->setObjectName(QStringLiteral("deleteChannel"));
        buttons->addWidget(cancel, 1);
        buttons->addWidget(remove, 1);
        column->addLayout(buttons);
        _sheet->column()->addWidget(body);
        body->show();
    }

    // Shows on the page beneath, and does nothing once that page has gone.
    void toast(const QString& text, TarvexToastType type) const {
        if (_beneath) TarvexToast::show(_beneath, text, type);
    }

    void changed() const {
        if (_onChanged) _onChanged();
    }

    // Sends at once when the gate has no labels. With labels, say {admin, [A, B]}, a tap on
    // "Everyone" first asks, and only the confirmation leads to {everyone, no labels}.
    void setTier(bool visibility, const QString& tier) {
        QPointer<ChannelActionsState> self(this);
        // Checks the sheet again, since with a confirmation in between this runs at some later
        // time.
        const auto send = [self, visibility, tier] {
            if (self && self->sheetOpen())
                startDetached(self->sendTier(visibility, tier),
                              logs::app(u"Changing a channel's access failed: "));
        };
        if ((visibility ? _visibility : _posting).labels.isEmpty()) {
            send();
            return;
        }
        // A label gate gives way to a tier only once the user says so.
        adminConfirm(_sheet, QStringLiteral("Remove label requirement?"),
                     QStringLiteral("#") + _channel.name + QStringLiteral(" will use tier-based access (") +
                         accessTrailing(tier, {}) + QStringLiteral(") instead of its access labels."),
                     QStringLiteral("Remove"), false, send);
    }

    // The tier is taken by value, as a coroutine's reference parameters may dangle once it has
    // suspended and its caller has returned.
    QCoro::Task<void> sendTier(bool visibility, QString tier) {
        const std::string server = _serverId.toStdString(), channel = _channel.channelId.toStdString();
        auto sending = commitGate(visibility, SheetGate{tier, {}},
                                  visibility ? api::setChannelVisibility(server, channel, tier.toStdString())
                                             : api::setChannelPosting(server, channel, tier.toStdString()));
        co_await sending;
    }

    // Awaits the core's answer to a gate change; once taken (and the sheet still open) the
    // sheet's copy of the gate becomes `next`.
    template <typename T>
    QCoro::Task<void> commitGate(bool visibility, SheetGate next, QCoro::Task<T> call) {
        QPointer<ChannelActionsState> self(this);
        try {
            co_await call;
        } catch (const std::exception& e) {
            logs::app.warning() << "A channel's access change was refused: " + QString::fromUtf8(e.what());
            if (self && self->sheetOpen())
                self->toast(QStringLiteral("Could not update channel"), TarvexToastType::error);
            co_return;
        }
        // A sheet closed meanwhile changes nothing further.
        if (!self || !self->sheetOpen()) co_return;
        (visibility ? _visibility : _posting) = next;
        // Redraws whichever gate view is showing, so that the mark moves to the new choice. The
        // delete question doesn't depend on the gates and is left alone.
        if (_view != ChannelSheetView::actions && _view != ChannelSheetView::deleteConfirm) show(_view);
        changed();
    }

    void editLabels(bool visibility) {
        QPointer<ChannelActionsState> self(this);
        const SheetGate& gate = visibility ? _visibility : _posting;
        showAccessLabelPicker(
            _sheet, _state, gate.labels, _serverId,
            visibility ? QStringLiteral("Custom visibility") : QStringLiteral("Custom posting"),
            [self, visibility](std::optional<QStringList> chosen) {
                // No value means that nothing was chosen. An empty list is a real answer, clearing
                // the labels, and goes on to saveLabels.
                if (!chosen || !self || !self->sheetOpen()) return;
                startDetached(self->saveLabels(visibility, *chosen),
                              logs::app(u"Changing a channel's access labels failed: "));
            });
    }

    // Only the labels go to the core; the tier worked out here is for the sheet's copy. Labels [A,
    // B] on {everyone, none} give {admin, [A, B]}; an empty list on {admin, [A]} gives {admin,
    // none}, which then marks a gate by tier.
    QCoro::Task<void> saveLabels(bool visibility, QStringList labels) {
        // A label gate stands on the tier "admin" with its labels; none leaves the tier as it was.
        const QString tier =
            labels.isEmpty() ? (visibility ? _visibility : _posting).tier : QStringLiteral("admin");
        auto saving = commitGate(visibility, SheetGate{tier, labels},
                                 saveChannelAccessLabels(_serverId, _channel.channelId, visibility, labels));
        co_await saving;
    }

    void askRename() {
        // The sheet has closed; what follows lives on the page beneath.
        QPointer<QWidget> beneath = _beneath;
        if (!beneath) return;
        // Copied to locals because the dialog's answer may come after this state has been deleted;
        // the callback captures these and never `this`.
        const QString serverId = _serverId;
        const ChannelInfo channel = _channel;
        const std::function<void()> onChanged = _onChanged;
        adminAskText(beneath, QStringLiteral("Rename Channel"), QStringLiteral("Channel name"), channel.name,
                     QStringLiteral("Rename"), 32, [beneath, serverId, channel, onChanged](QString name) {
                         // An unchanged name ends here, with no request and no toast.
                         if (name == channel.name) return;
                         startDetached(renameOnCore(beneath, serverId, channel.channelId, name, onChanged),
                                       logs::app(u"Renaming a channel failed: "));
                     });
    }

    // Static and with parameters by value, so that it can't reach the sheet's state while it
    // waits. A page gone meanwhile costs only the toast; onChanged still runs and must itself cope
    // with its target having gone.
    static QCoro::Task<void> renameOnCore(QPointer<QWidget> beneath, QString serverId, QString channelId,
                                          QString name, std::function<void()> onChanged) {
        try {
            auto renaming =
                api::renameChannel(serverId.toStdString(), channelId.toStdString(), name.toStdString());
            co_await renaming;
        } catch (const std::exception& e) {
            logs::app.warning() << "Renaming a channel was refused: " + QString::fromUtf8(e.what());
            if (beneath)
                TarvexToast::show(beneath, QStringLiteral("Could not rename channel"),
                                  TarvexToastType::error);
            co_return;
        }
        if (onChanged) onChanged();
        if (beneath) TarvexToast::show(beneath, QStringLiteral("Channel renamed"), TarvexToastType::success);
    }

    QCoro::Task<void> deleteChannel() {
        // Everything needed after dismiss() is copied first. From there on the coroutine uses only
        // these locals, since `this` may be deleted while it waits; a member read below that point
        // would be a use after free.
        QPointer<QWidget> beneath = _beneath;
        const std::function<void()> onChanged = _onChanged;
        const std::string server = _serverId.toStdString(), channel = _channel.channelId.toStdString();
        // The sheet (and this state with it) goes first; the answer shows on the page beneath.
        _sheet->dismiss();
        try {
            auto removing = api::removeChannel(server, channel);
            co_await removing;
        } catch (const std::exception& e) {
            logs::app.warning() << "Deleting a channel was refused: " + QString::fromUtf8(e.what());
            if (beneath)
                TarvexToast::show(beneath, QStringLiteral("Could not delete channel"),
                                  TarvexToastType::error);
            co_return;
        }
        if (onChanged) onChanged();
        if (beneath) TarvexToast::show(beneath, QStringLiteral("Channel deleted"), TarvexToastType::success);
    }

    QPointer<PhoneSheet> _sheet;
    // The sheet's parent widget, where toasts and dialogs that outlast the sheet are shown.
    QPointer<QWidget> _beneath;
    AppState& _state;
    QString _serverId;
    // The channel as it was when the sheet opened. Its gate fields go stale after a change;
    // _visibility and _posting hold the current ones.
    ChannelInfo _channel;
    bool _manage;
    std::function<void()> _onChanged;
    SheetGate _visibility;
    SheetGate _posting;
    // Starts as the view shown first, so that the opening show() doesn't count as a change of
    // view.
    ChannelSheetView _view = ChannelSheetView::actions;
    QPointer<QVariantAnimation> _tween;
};

}  // namespace

// Returns null, without ever running onChanged, if no sheet could be opened. The view is filled
// before present(), so the sheet appears with its content in place and without a height tween.
PhoneSheet* showMobileChannelActions(QWidget* context, AppState& state, const QString& serverId,
                                     const ChannelInfo& channel, bool canManageChannels,
                                     std::function<void()> onChanged) {
    PhoneSheet* sheet = PhoneSheet::open(context, QStringLiteral("channelActionsSheet"));
    if (!sheet) return nullptr;
    auto* sheetState =
        new ChannelActionsState(sheet, state, serverId, channel, canManageChannels, std::move(onChanged));
    sheetState->show(ChannelSheetView::actions);
    sheet->present();
    return sheet;
}

}  // namespace tarvex
