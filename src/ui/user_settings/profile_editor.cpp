/*
 * Holds the unsaved edits of the own profile and publishes them in one update. The texts are
 * copied from the stored profile when the editor is built, while images and the frame are kept as
 * overrides, marked by a changed flag, over what the providers hold. Edits end in the changed
 * signal, which views listen to and which save() itself awaits while an image job runs. The
 * coroutines keep a QPointer to the editor and test it after a wait, because the editor may be
 * destroyed while a dialog is open or the core is working.
 */
#include "profile_editor.h"

#include <qcoro/qcorosignal.h>
#include <QDebug>

#include "avatar_frame_picker.h"
#include "bridge/api/network.h"
#include "bridge/api/twitch.h"
#include "app/providers/app_state.h"
#include "image_crop_dialog.h"
#include "settings_io.h"
#include "ui/components/image_file_picker.h"
#include "ui/components/animated_image_bytes.h"
#include "ui/components/tarvex_toast.h"
#include "tarvex/log_area.h"

namespace tarvex {

// If the provider has no profile for this id, the three texts stay empty. Filling them here sets
// no dirty flag, so a fresh editor reads "Saved".
ProfileEditor::ProfileEditor(AppState& state, QString ownPeerId, QObject* parent)
    : QObject(parent), _state(state), _ownPeerId(std::move(ownPeerId)) {
    if (const UserProfile* own = _state.profileProvider().find(_ownPeerId.toStdString())) {
        _displayName = QString::fromStdString(own->displayName);
        _status = QString::fromStdString(own->status);
        _about = QString::fromStdString(own->about);
    }
}

// Signals only on the step from clean to dirty. The text setters emit before they call this, so
// the first edit signals twice: listeners see the new text first, then the dirty state that allows
// a save.
void ProfileEditor::markDirty() {
    if (_dirty) return;
    _dirty = true;
    emit changed();
}

// Equal text returns before any signal, so writing the current text back into a field does not
// count as an edit. The other two text setters work the same way.
void ProfileEditor::setDisplayName(const QString& text) {
    if (text == _displayName) return;
    _displayName = text;
    emit changed();
    markDirty();
}

void ProfileEditor::setStatus(const QString& text) {
    if (text == _status) return;
    _status = text;
    emit changed();
    markDirty();
}

void ProfileEditor::setAbout(const QString& text) {
    if (text == _about) return;
    _about = text;
    emit changed();
    markDirty();
}

QString ProfileEditor::saveLabel() const {
    // Tested before _dirty, which stays true until the update has succeeded.
    if (_saving) return QStringLiteral("Saving...");
    return _dirty ? QStringLiteral("Save profile") : QStringLiteral("Saved");
}

QString ProfileEditor::currentFrame() const {
    // A changed frame with an empty id is a removal, so it is returned as it is and must not fall
    // through to the stored frame.
    if (_frameChanged) return _frame.value_or(QString());
    const UserProfile* own = _state.profileProvider().find(_ownPeerId.toStdString());
    return own ? QString::fromStdString(own->avatarFrame) : QString();
}

QCoro::Task<void> ProfileEditor::pick(Image which, QWidget* context) {
    QPointer<ProfileEditor> self(this);
    QPointer<QWidget> where(context);
    const std::optional<QByteArray> bytes =
        pickImageFile(context, which == Image::avatar ? QStringLiteral("Avatar") : QStringLiteral("Banner"));
    // The file is chosen before a slot is touched, so a cancelled choice leaves the pending state
    // and a running job alone.
    if (!bytes || !self) co_return;
    co_await takeImage(which, *bytes, where);
}

QCoro::Task<void> ProfileEditor::takeImage(Image which, QByteArray bytes, QWidget* context) {
    QPointer<ProfileEditor> self(this);
    QPointer<QWidget> where(context);
    const bool avatar = which == Image::avatar;
    if (isAnimatedImageBytes(bytes)) {
        ImageSlot& s = slotRef(which);
        // The new number outdates jobs already running for this slot. If a first pick got 1 and a
        // second raises the count to 2, the first job compares 1 with 2 when it returns and leaves
        // without writing, busy included, since that flag now belongs to the second job.
        const int generation = ++s.generation;
        s.busy = true;
        _dirty = true;
        emit changed();
        try {
            auto processing = avatar ? api::processAndStoreAvatarAnim(toWireBytes(bytes))
                                     : api::processAndStoreBannerAnim(toWireBytes(bytes));
            const wire::ProcessedProfileMedia media = co_await processing;
            if (!self || self->slotRef(which).generation != generation) co_return;
            ImageSlot& now = self->slotRef(which);
            now.pending = fromWireBytes(media.animationBytes);
            now.still = fromWireBytes(media.stillBytes);
            now.animHash = QString::fromStdString(media.mediaId);
            now.changed = true;
            now.busy = false;
            emit self->changed();
        } catch (const std::exception& e) {
            if (!self || self->slotRef(which).generation != generation) co_return;
            self->slotRef(which).busy = false;
            emit self->changed();
            if (where) TarvexToast::show(where, QString::fromUtf8(e.what()), TarvexToastType::error);
        }
        co_return;
    }
    const std::optional<QByteArray> cropped = co_await showImageCropDialog(
        where, bytes, avatar ? QStringLiteral("Crop Avatar") : QStringLiteral("Crop Banner"),
        avatar ? 1.0 : 3.0);
    // The generation is raised after the crop dialog, not before it, so cancelling the crop does
    // not outdate a job that is still running.
    if (!cropped || !self) co_return;
    ImageSlot& s = self->slotRef(which);
    const std::optional<QByteArray> previous = s.pending;
    const bool previousChanged = s.changed;
    const int generation = ++s.generation;
    // The crop serves as the preview at once; the processed bytes take its place when the core is
    // done.
    s.pending = *cropped;
    // Leftovers of an earlier animation must go: save() prefers a still over the pending bytes,
    // and an old animHash would be published with the new picture.
    s.still.reset();
    s.animHash.reset();
    s.changed = true;
    s.busy = true;
    self->_dirty = true;
    emit self->changed();
    try {
        auto processing =
            avatar ? api::processAvatar(toWireBytes(*cropped)) : api::processBanner(toWireBytes(*cropped));
        const wire::Bytes processed = co_await processing;
        if (!self || self->slotRef(which).generation != generation) co_return;
        self->slotRef(which).pending = fromWireBytes(processed);
        self->slotRef(which).busy = false;
        emit self->changed();
    } catch (const std::exception& e) {
        if (!self || self->slotRef(which).generation != generation) co_return;
        logs::app.warning() << QStringLiteral("Profile image processing failed: ") +
                                   QString::fromUtf8(e.what());
        ImageSlot& now = self->slotRef(which);
        now.pending = previous;
        now.changed = previousChanged;
        now.busy = false;
        emit self->changed();
        if (where)
            TarvexToast::show(where, QStringLiteral("Failed to process image"), TarvexToastType::error);
    }
}

void ProfileEditor::clear(Image which) {
    ImageSlot& s = slotRef(which);
    ++s.generation;
    // The outdated job returns without resetting busy, so it is reset here; otherwise save() would
    // go on waiting for a job whose result is no longer wanted.
    s.busy = false;
    s.pending = QByteArray();
    s.still.reset();
    s.animHash.reset();
    s.changed = true;
    _dirty = true;
    emit changed();
}

void ProfileEditor::discard(Image which) {
    ImageSlot& s = slotRef(which);
    ++s.generation;
    s.busy = false;
    s.pending.reset();
    s.still.reset();
    s.animHash.reset();
    // With changed off, save() sends nothing for this image and views fall back to the stored one.
    // The dirty flag is left as it was, as other edits may be pending.
    s.changed = false;
    emit changed();
}

QCoro::Task<void> ProfileEditor::pickFrame(QWidget* context) {
    QPointer<ProfileEditor> self(this);
    // The frames are previewed on the picture the editor shows: a pick not saved yet, else the
    // stored one.
    FramePreviewFace face{std::nullopt, displayName().trimmed()};
    if (_avatar.changed) {
        if (_avatar.pending && !_avatar.pending->isEmpty()) face.picture = _avatar.pending;
    } else {
        const auto& stored = _state.avatarProvider().state();
        if (const auto it = stored.find(_ownPeerId.toStdString()); it != stored.end() && !it->second.empty())
            face.picture = QByteArray(reinterpret_cast<const char*>(it->second.data()),
                                      static_cast<qsizetype>(it->second.size()));
    }
    const std::optional<QString> picked =
        co_await showAvatarFramePicker(context, _state, currentFrame(), _ownPeerId, face);
    if (!picked || !self) co_return;
    self->setFrame(*picked);
}

// An empty id removes the frame. Unlike the text setters this does not compare, so setting the
// same frame again still counts as an edit.
void ProfileEditor::setFrame(const QString& frameId) {
    _frame = frameId;
    _frameChanged = true;
    _dirty = true;
    emit changed();
}

QCoro::Task<void> ProfileEditor::save(QWidget* context, ProfileSaveTexts texts) {
    if (_saving) co_return;
    QPointer<ProfileEditor> self(this);
    QPointer<QWidget> where(context);
    // Set before the first wait, so a second call made while this one is suspended returns at the
    // top.
    _saving = true;
    emit changed();
    // Running image jobs finish first, so the saved profile carries their results.
    while (self && (self->_avatar.busy || self->_banner.busy))
        co_await qCoro(self.data(), &ProfileEditor::changed);
    if (!self) co_return;
    std::string twitch;
    try {
        auto asking = api::twitchGetUsername();
        const std::optional<std::string> name = co_await asking;
        if (name) twitch = *name;
    } catch (const std::exception&) {
        twitch.clear();
    }
    if (!self) co_return;
    // Three cases reach the provider. An untouched image gives nullopt for both bytes and
    // animation; a cropped one gives its bytes and an empty animation id; an animated one gives
    // its still picture as the bytes and the media id as the animation. After clear() both values
    // are present but empty.
    const auto bytesOf = [](const ImageSlot& s) -> std::optional<wire::Bytes> {
        if (!s.changed) return std::nullopt;
        return toWireBytes(s.still ? *s.still : s.pending.value_or(QByteArray()));
    };
    const auto animOf = [](const ImageSlot& s) -> std::optional<std::string> {
        if (!s.changed) return std::nullopt;
        return s.animHash.value_or(QString()).toStdString();
    };
    ProfileUpdateExtras extras;
    extras.avatarBytes = bytesOf(_avatar);
    extras.bannerBytes = bytesOf(_banner);
    extras.avatarAnim = animOf(_avatar);
    extras.bannerAnim = animOf(_banner);
    if (_frameChanged) extras.avatarFrame = _frame.value_or(QString()).toStdString();
    try {
        // The texts are read after the waits above, so what was typed while an image was still
        // processing is part of this save.
        auto updating = _state.profileProvider().updateMyProfile(
            _displayName.trimmed().toStdString(), _status.trimmed().toStdString(),
            _about.trimmed().toStdString(), twitch, std::move(extras));
        co_await updating;
        if (!self) co_return;
        self->_dirty = false;
        self->_avatar.changed = self->_banner.changed = self->_frameChanged = false;
        if (where) TarvexToast::show(where, texts.saved, TarvexToastType::success);
    } catch (const std::exception& e) {
        if (!self) co_return;
        if (where)
            TarvexToast::show(where,
                              texts.withReason ? texts.failed + QString::fromUtf8(e.what()) : texts.failed,
                              TarvexToastType::error);
    }
    // Success and failure both arrive here. A failure has left _dirty and the changed flags set,
    // so the same edits can be saved again.
    self->_saving = false;
    emit self->changed();
}

}  // namespace tarvex

#include "moc_profile_editor.cpp"
