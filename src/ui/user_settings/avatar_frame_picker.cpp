/*
 * Lets the user choose an avatar frame in a dialog and hands the chosen id back through a
 * coroutine. showAvatarFramePicker builds the body and the buttons, then waits for the route to
 * close. The body keeps the selection; tapping a chip and finishing an upload both go through
 * select, so the preview, the highlighted chip and the returned id agree. An id is the empty text
 * for no frame, "b:" and a hue for a coloured one, or the id of a stored image. The choice is only
 * returned; applying it is left to the caller.
 */
#include "avatar_frame_picker.h"

#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "bridge/api/network.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "theme/tarvex_theme.h"
#include "settings_controls.h"
#include "settings_dialogs.h"
#include "settings_io.h"
#include "ui/components/image_file_picker.h"
#include "ui/components/flow_layout.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_pressable.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// Tells the id of a custom frame from the empty id and from a "b:140" one: exactly 64 lower-case
// hex digits match.
bool isMediaHash(const QString& id) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return hex.match(id).hasMatch();
}

}  // namespace

const std::vector<std::pair<int, QString>>& builtInFrames() {
    static const std::vector<std::pair<int, QString>> frames = {
        {0, "Red"},    {20, "Orange"}, {45, "Amber"},   {90, "Lime"},    {140, "Green"},   {168, "Teal"},
        {190, "Cyan"}, {215, "Blue"},  {250, "Indigo"}, {280, "Violet"}, {320, "Magenta"}, {340, "Rose"},
    };
    return frames;
}

std::vector<FrameChoice> frameChoices(const QString& currentFrame, const std::optional<QString>& upload,
                                      double accentHue) {
    std::vector<FrameChoice> out{{QString(), QStringLiteral("No frame")}};
    // An upload takes the place of the custom frame already held, so at most one of these two
    // chips is offered. A current "b:" frame or no frame adds nothing here.
    if (upload) {
        out.push_back({*upload, QStringLiteral("Your upload")});
    } else if (isMediaHash(currentFrame)) {
        out.push_back({currentFrame, QStringLiteral("Your frame")});
    }
    // Converting NaN or an infinity to int is undefined, so without a finite accent hue the accent
    // chip is left out.
    if (std::isfinite(accentHue)) {
        // Rounds to the nearest degree and wraps into 0 to 359: 359.6 becomes 360 and then 0,
        // while -10.0 becomes -10 and then 350.
        int hue = static_cast<int>(std::floor(accentHue + 0.5)) % 360;
        if (hue < 0) hue += 360;
        bool builtIn = false;
        // An accent equal to a built-in hue gets no chip of its own. Hue 0 is already "Red", and a
        // second "b:0" chip would be highlighted together with it.
        for (const auto& [h, name] : builtInFrames()) builtIn = builtIn || h == hue;
        if (!builtIn) out.push_back({QStringLiteral("b:%1").arg(hue), QStringLiteral("Your accent color")});
    }
    for (const auto& [h, name] : builtInFrames()) out.push_back({QStringLiteral("b:%1").arg(h), name});
    return out;
}

QString withoutTypePrefix(const QString& error) {
    // Anchored at the start and limited to letters: "FrameError: too large" becomes "too large",
    // while "Not found: x" stays whole because a space follows its first word.
    static const QRegularExpression prefix(QStringLiteral("^[A-Za-z]+: "));
    QString out = error;
    out.remove(prefix);
    return out;
}

namespace {

// The picker's body: the preview, the chips and the upload; it keeps the selection.
class FramePickerBody : public QWidget {
  public:
    FramePickerBody(AppState& state, QString current, QString peerId, FramePreviewFace face)
        : _state(state),
          _selected(std::move(current)),
          _initial(_selected),
          _peerId(std::move(peerId)),
          _face(std::move(face)) {
        setObjectName(QStringLiteral("avatarFramePicker"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        _preview = new TarvexAvatar({.peerId = _peerId,
                                     .size = 72,
                                     .imageBytes = _face.picture,
                                     .animate = true,
                                     .frameId = _selected,
                                     .name = _face.name});
        _preview->setObjectName(QStringLiteral("frame:preview"));
        column->addWidget(_preview, 0, Qt::AlignHCenter);
        column->addWidget(settingsBody(
            QStringLiteral(
                "A frame is painted in front of your avatar, so its middle has to be see-through. Uploads "
                "are cropped square and shared with the people who can already see your profile."),
            SettingsInk::secondary));
        _chips = new QWidget();
        new FlowLayout(_chips, 8, 8);
        column->addWidget(_chips);
        _upload = new TarvexButton(QStringLiteral("Upload an image or GIF"), TarvexButtonVariant::outline,
                                   [this] { startDetached(upload(), logs::app(u"Frame upload failed: ")); });
        column->addWidget(_upload, 0, Qt::AlignLeft);
        // Comes last because it fills the layout of _chips, which has to exist by then.
        rebuildChips();
    }

    QString selected() const { return _selected; }
    bool processing() const { return _processing; }

  private:
    // A chip gets its highlight colour when it is built, so a new selection means new chips.
    // _selected is set first because rebuildChips compares each choice with it.
    void select(const QString& id) {
        _selected = id;
        _preview->setProfileFrameId(id);
        rebuildChips();
    }

    void rebuildChips() {
        QLayout* flow = _chips->layout();
        // takeAt only hands the item over, so both the chip and its layout item have to be deleted
        // here.
        while (QLayoutItem* item = flow->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        // Passes _initial and not _selected, so the custom frame held on opening keeps its chip
        // after the user taps another one.
        for (const FrameChoice& choice :
             frameChoices(_initial, _uploadHash, _state.accentHueProvider().state())) {
            auto* avatar = new TarvexAvatar({.peerId = _peerId,
                                             .size = 40,
                                             .imageBytes = _face.picture,
                                             .frameId = choice.frameId,
                                             .name = _face.name});
            auto* chip = new TarvexPressable(
                avatar, {.onTap = [this, id = choice.frameId] { select(id); },
                         .cornerRadius = 8,
                         .restColor = choice.frameId == _selected
                                          ? std::optional<QColor>(TarvexTheme::of(this).accentMuted)
                                          : std::nullopt,
                         .padding = QMargins(10, 10, 10, 10),
                         .semanticLabel = choice.label});
            chip->setObjectName(QStringLiteral("frame:") + choice.label);
            chip->setToolTip(choice.label);
            flow->addWidget(chip);
        }
    }

    QCoro::Task<void> upload() {
        // The body can be destroyed while the file picker is open or the processing is awaited, so
        // self is tested after each of them before a member is used.
        QPointer<FramePickerBody> self(this);
        const std::optional<QByteArray> bytes = pickImageFile(this, QStringLiteral("Avatar frame"));
        if (!bytes || !self) co_return;
        // From here until the reset at the end "Use frame" does nothing, so the dialog cannot
        // return the old selection while the new frame is still being made. Cancel keeps working.
        _processing = true;
        _upload->setLabel(QStringLiteral("Processing..."));
        // An empty handler keeps a second upload from starting during this one.
        _upload->setOnPress({});
        try {
            auto processing = api::processAndStoreAvatarFrame(toWireBytes(*bytes));
            const wire::ProcessedFrame frame = co_await processing;
            if (!self) co_return;
            self->_uploadHash = QString::fromStdString(frame.frameId);
            // The upload becomes the selection at once. A later upload overwrites _uploadHash, so
            // its chip replaces this one.
            self->select(*self->_uploadHash);
        } catch (const std::exception& e) {
            if (!self) co_return;
            const QString text = withoutTypePrefix(QString::fromUtf8(e.what()));
            showTarvexDialog(
                [text](TarvexDialogRoute* r) {
                    QPointer<TarvexDialogRoute> guard(r);
                    auto* ok = new TarvexButton(QStringLiteral("OK"), TarvexButtonVariant::filled, [guard] {
                        if (guard) guard->close(QVariant());
                    });
                    return new TarvexDialog(QStringLiteral("That image cannot be a frame"),
                                            settingsBody(text), {ok});
                },
                self);
        }
        // Reached after a success and after a caught exception alike, so the button becomes usable
        // again either way.
        if (!self) co_return;
        self->_processing = false;
        self->_upload->setLabel(QStringLiteral("Upload an image or GIF"));
        self->_upload->setOnPress(
            [raw = self.data()] { startDetached(raw->upload(), logs::app(u"Frame upload failed: ")); });
    }

    AppState& _state;
    QString _selected;
    // Has to stay declared after _selected: it is initialised as a copy of it, and members are
    // initialised in the order of declaration.
    QString _initial;
    QString _peerId;
    FramePreviewFace _face;
    std::optional<QString> _uploadHash;
    bool _processing = false;
    TarvexAvatar* _preview;
    QWidget* _chips;
    TarvexButton* _upload;
};

}  // namespace

QCoro::Task<std::optional<QString>> showAvatarFramePicker(QWidget* context, AppState& state,
                                                          QString currentFrame, QString peerId,
                                                          FramePreviewFace face) {
    // The [=] below would copy the object behind a reference, so the lambda is given a pointer to
    // the state instead.
    AppState* s = &state;
    TarvexDialogRoute* route = showTarvexDialog(
        [=](TarvexDialogRoute* r) {
            QPointer<TarvexDialogRoute> guard(r);
            auto* body = new FramePickerBody(*s, currentFrame, peerId, face);
            QPointer<FramePickerBody> bodyRef(body);
            auto* cancel = new TarvexButton(QStringLiteral("Cancel"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant());
            });
            auto* use =
                new TarvexButton(QStringLiteral("Use frame"), TarvexButtonVariant::filled, [guard, bodyRef] {
                    // The id travels in a list of one, so the empty id of "No frame" still arrives
                    // as a valid result, unlike the invalid QVariant that Cancel sends.
                    if (guard && bodyRef && !bodyRef->processing())
                        guard->close(QVariant(QStringList{bodyRef->selected()}));
                });
            use->setObjectName(QStringLiteral("frame:use"));
            auto* dialog = new TarvexDialog(QStringLiteral("Avatar frame"), body, {cancel, use});
            dialog->setCardSize(QSize(520, 560));
            return dialog;
        },
        context);
    const auto result = co_await awaitRouteClosed(route);
    // A missing or invalid result counts as cancelled and gives nullopt, which the caller must
    // keep apart from an empty id.
    if (!result || !result->isValid()) co_return std::nullopt;
    const QStringList picked = result->toStringList();
    if (picked.isEmpty()) co_return std::nullopt;
    co_return picked.first();
}

}  // namespace tarvex
