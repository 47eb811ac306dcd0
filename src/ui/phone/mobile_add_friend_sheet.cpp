/*
 * Shows the sheet where the user sends a friend request or claims a temporary nickname to hand
 * out. The sheet gets a single body widget that runs two separate flows. A request goes from the
 * field or the button through send into the coroutine sendNow, with _sending keeping a second one
 * out meanwhile. Claims and releases go to the nickname provider, and its change signal makes
 * showClaim rebuild the row from the provider's state. Text typed in that row outlives the rebuild
 * because _claimText holds a copy.
 */
#include "ui/phone/mobile_add_friend_sheet.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include "app/detached_task.h"
#include "app/providers/app_state.h"
#include "ui/common/people/friends_manager.h"
#include "tarvex/log_area.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "ui/phone/phone_parts.h"
#include "ui/phone/phone_sheet.h"

namespace tarvex {

namespace {

// The box about the user's own nickname, framed in the surface-alternate and border colours.
class NicknameBox : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side keeps the one-pixel outline inside the widget: at a width
        // of 100 the line runs from 0.5 to 99.5 and fills the first and last columns exactly.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        fillTint(p, box, theme.surfaceAlt, 0.6, theme.radiusLg);
        // A copy, so that the lower alpha does not reach the theme's own colour.
        QColor edge = theme.border;
        edge.setAlphaF(0.6);
        p.setPen(QPen(edge, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, theme.radiusLg, theme.radiusLg);
    }
};

class AddFriendBody : public QWidget {
  public:
    AddFriendBody(AppState& state, PhoneSheet* sheet) : QWidget(sheet->card()), _state(state), _sheet(sheet) {
        setObjectName(QStringLiteral("addFriendSheet"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 0, 16, 8);
        column->setSpacing(10);
        column->addWidget(phoneLabel(QStringLiteral("Add Friend"), TarvexTypography::heading(),
                                     &TarvexTheme::textPrimary, this));
        QLabel* lead = phoneLabel(QStringLiteral("Enter your friend's peer ID or temporary nickname."),
                                  TarvexTypography::body(), &TarvexTheme::textSecondary, this);
        lead->setWordWrap(true);
        column->addWidget(lead);
        TarvexTextField::Options options;
        options.placeholder = QStringLiteral("Peer ID or nickname...");
        options.textStyle = TarvexTypography::mono().withSize(12);
        options.autofocus = true;
        options.showCounter = false;
        // The submit key takes the same path as the button, which is why send checks _sending
        // itself and does not rely on the button being disabled.
        options.onSubmitted = [this](const QString&) { send(); };
        _input = new TarvexTextField(options, this);
        _input->setObjectName(QStringLiteral("addFriendInput"));
        column->addWidget(_input);
        _send = new TarvexButton(
            QStringLiteral("Send Friend Request"), TarvexButtonVariant::filled, [this] { send(); }, this);
        _send->setIcon(KitIcon::plus);
        _send->setExpand(true);
        _send->setObjectName(QStringLiteral("sendFriendRequest"));
        column->addWidget(_send);

        auto* box = new NicknameBox(this);
        auto* inner = new QVBoxLayout(box);
        inner->setContentsMargins(12, 12, 12, 12);
        inner->setSpacing(6);
        auto* head = new QHBoxLayout();
        head->addWidget(phoneLabel(QStringLiteral("@"), TarvexTypography::body().withWeight(600),
                                   &TarvexTheme::accentText, box));
        head->addWidget(phoneLabel(QStringLiteral("Want them to add you instead?"),
                                   TarvexTypography::body().withWeight(600), &TarvexTheme::textPrimary, box),
                        1);
        inner->addLayout(head);
        QLabel* about =
            phoneLabel(QStringLiteral("Claim a temporary nickname and share it. Friends can use it instead "
                                      "of your full peer ID. It resets when you go offline."),
                       TarvexTypography::caption(), &TarvexTheme::textSecondary, box);
        about->setWordWrap(true);
        inner->addWidget(about);
        _claimRow = new QWidget(box);
        inner->addWidget(_claimRow);
        column->addWidget(box);
        // The body is the context object, so the connection ends with it and the handler cannot
        // run on a destroyed body.
        connect(&state.temporaryNicknameProvider(), &StateHolder::changed, this, [this] { showClaim(); });
        // The signal reports later changes only; this call fills the row for the status the
        // nickname has now, and needs _claimRow to exist.
        showClaim();
    }

  private:
    void send() {
        // Input that is not recognised as a friend target is ignored without a message, and the
        // button stays usable.
        if (_sending || friendTargetOf(_input->text()) == FriendTarget::none) return;
        _sending = true;
        _send->setLabel(QStringLiteral("Sending..."));
        _send->setEnabled(false);
        // The text is passed by value, so edits made in the field while the request runs do not
        // change what is sent.
        startDetached(sendNow(QPointer<AddFriendBody>(this), _input->text()));
    }

    // Runs on after the sheet is dismissed, so the request still completes. Members may be touched
    // after the wait only once self has been found non-null.
    QCoro::Task<void> sendNow(QPointer<AddFriendBody> self, QString input) {
        AppState& state = _state;
        FriendRequestSent sent = FriendRequestSent::none;
        bool failed = false;
        try {
            auto sending = sendFriendRequest(state, input);
            sent = co_await sending;
        } catch (const std::exception& e) {
            logs::app.warning() << "Friend request failed: " + QString::fromUtf8(e.what());
            // The failure is kept as a flag and shown after the check on self, while the log line
            // above is written even if the sheet has gone.
            failed = true;
        }
        // A sheet dismissed meanwhile shows nothing.
        if (!self) co_return;
        if (failed || sent == FriendRequestSent::ownId) {
            TarvexToast::show(self,
                              sent == FriendRequestSent::ownId ? QStringLiteral("That is your own peer ID")
                                                               : QStringLiteral("Failed to send request"),
                              TarvexToastType::error);
            // The sheet stays open with the typed text in place, so the user can correct it or try
            // again.
            _sending = false;
            _send->setLabel(QStringLiteral("Send Friend Request"));
            _send->setEnabled(true);
            co_return;
        }
        // Read before dismissing, because the success toast has to appear on the widget under the
        // sheet and not on the sheet that is closing. _sending stays true on this path, so the
        // closing sheet accepts no second request.
        QWidget* beneath = _sheet->parentWidget();
        _sheet->dismiss();
        TarvexToast::show(beneath,
                          sent == FriendRequestSent::nickname ? QStringLiteral("Looking up nickname...")
                                                              : QStringLiteral("Friend request sent"),
                          TarvexToastType::success);
    }

    void claim() {
        if (!_claimInput) return;
        // Surrounding spaces and upper case are dropped before the claim: " Fox1 " is claimed as
        // "fox1", and spaces alone count as empty.
        const QString wanted = _claimInput->text().trimmed().toLower();
        if (wanted.isEmpty()) return;
        _claimInput->setText(QString());
        // Cleared along with the field and before the claim starts, since a status change rebuilds
        // the row from this copy and would otherwise bring the submitted name back.
        _claimText.clear();
        startDetached(_state.temporaryNicknameProvider().claim(wanted),
                      logs::app(u"Claiming a nickname failed: "));
    }

    // The row under the box's text follows the nickname's status; the input keeps its text.
    void showClaim() {
        // A widget can hold just one layout, so the old one is emptied and deleted before a new
        // one is set on the row.
        if (QLayout* before = _claimRow->layout()) {
            clearPhoneLayout(before);
            delete before;
        }
        // The claimed branch below creates no field, and claim relies on this null to do nothing
        // then.
        _claimInput = nullptr;
        auto* column = new QVBoxLayout(_claimRow);
        column->setContentsMargins(0, 4, 0, 0);
        auto* line = new QHBoxLayout();
        column->addLayout(line);
        const TemporaryNicknameState& status = _state.temporaryNicknameProvider().state();
        if (status.status == NicknameStatus::claimed) {
            QLabel* name =
                phoneLabel(status.nickname.value_or(QString()), TarvexTypography::mono().withSize(14),
                           &TarvexTheme::accentText, _claimRow);
            name->setObjectName(QStringLiteral("claimedNickname"));
            name->setContentsMargins(8, 4, 8, 4);
            line->addWidget(name, 1);
            auto* release = new TarvexButton(
                QStringLiteral("Release"), TarvexButtonVariant::ghost,
                [this] {
                    startDetached(_state.temporaryNicknameProvider().release(),
                                  logs::app(u"Releasing the nickname failed: "));
                },
                _claimRow);
            release->setCompact(true);
            release->setObjectName(QStringLiteral("releaseNickname"));
            line->addWidget(release);
            return;
        }
        TarvexTextField::Options options;
        options.placeholder = QStringLiteral("3-20 chars...");
        options.textStyle = TarvexTypography::mono().withSize(12);
        options.dense = true;
        options.showCounter = false;
        // Copies each edit at once, because the field may be replaced at any status change.
        options.onChanged = [this](const QString& value) { _claimText = value; };
        // The submit key claims even while a claim is under way.
        options.onSubmitted = [this](const QString&) { claim(); };
        _claimInput = new TarvexTextField(options, _claimRow);
        _claimInput->setObjectName(QStringLiteral("claimNicknameInput"));
        // Restores unfinished text: if "fox" is typed while a claim is under way and that claim
        // fails, the new field again shows "fox" above the error.
        _claimInput->setText(_claimText);
        line->addWidget(_claimInput, 1);
        const bool claiming = status.status == NicknameStatus::claiming;
        // While a claim is under way the button gets an empty callback, so it shows progress
        // without starting another claim.
        auto* button = new TarvexButton(
            claiming ? QStringLiteral("Claiming...") : QStringLiteral("Claim"), TarvexButtonVariant::outline,
            claiming ? std::function<void()>() : [this] { claim(); }, _claimRow);
        button->setObjectName(QStringLiteral("claimNickname"));
        line->addWidget(button);
        if (status.status == NicknameStatus::failed && status.error && !status.error->isEmpty()) {
            QLabel* error = phoneLabel(nicknameClaimError(*status.error), TarvexTypography::caption(),
                                       &TarvexTheme::danger, _claimRow);
            error->setObjectName(QStringLiteral("claimError"));
            error->setWordWrap(true);
            column->addWidget(error);
        }
    }

    AppState& _state;
    PhoneSheet* _sheet;
    TarvexTextField* _input;
    TarvexButton* _send;
    QWidget* _claimRow;
    // A QPointer because the field is replaced with the row, unlike the other widgets here, which
    // are made once in the constructor.
    QPointer<TarvexTextField> _claimInput;
    QString _claimText;
    bool _sending = false;
};

}  // namespace

// Returns null when no sheet could be opened. Otherwise the body is added before the sheet is
// presented, so it comes up with its content in place.
PhoneSheet* showMobileAddFriendSheet(QWidget* context, AppState& state) {
    PhoneSheet* sheet = PhoneSheet::open(context, QStringLiteral("addFriendSheetRoute"));
    if (!sheet) return nullptr;
    sheet->column()->addWidget(new AddFriendBody(state, sheet));
    sheet->present();
    return sheet;
}

}  // namespace tarvex
