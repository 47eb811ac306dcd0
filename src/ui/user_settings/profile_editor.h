#pragma once
// The own profile's pending edits while the settings window is open: the three texts, the
// avatar, banner and frame, and the save that publishes them together. A newer pick or removal
// of an image wins over any processing job still running for it.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace tarvex {

class AppState;

// What a profile save tells the user: the toast of a success and of a failure, which may end with
// the core's reason.
struct ProfileSaveTexts {
    QString saved = QStringLiteral("Profile saved");
    QString failed = QStringLiteral("Failed to save profile: ");
    bool withReason = true;
};

class ProfileEditor : public QObject {
    Q_OBJECT
  public:
    struct ImageSlot {
        std::optional<QByteArray> pending;  // an empty array stands for a removal
        std::optional<QByteArray> still;    // the still picture of an animation
        std::optional<QString> animHash;
        bool changed = false;
        bool busy = false;
        int generation = 0;
    };
    enum class Image { avatar, banner };

    ProfileEditor(AppState& state, QString ownPeerId, QObject* parent = nullptr);

    QString displayName() const { return _displayName; }
    QString status() const { return _status; }
    QString about() const { return _about; }
    void setDisplayName(const QString& text);
    void setStatus(const QString& text);
    void setAbout(const QString& text);

    const ImageSlot& slot(Image which) const { return which == Image::avatar ? _avatar : _banner; }
    std::optional<QString> pendingFrame() const { return _frame; }
    bool frameChanged() const { return _frameChanged; }
    bool dirty() const { return _dirty; }
    bool saving() const { return _saving; }
    // "Saving...", "Saved" or "Save profile".
    QString saveLabel() const;
    // The frame the picker opens on: the pending one once changed, else the stored one.
    QString currentFrame() const;

    // Picks a file, crops a still image (square for the avatar, 3:1 for the banner) and has the
    // core process it; an animated image skips the crop and is processed and stored as it is.
    QCoro::Task<void> pick(Image which, QWidget* context);
    // Hands already chosen bytes to the same path (the file choice done).
    QCoro::Task<void> takeImage(Image which, QByteArray bytes, QWidget* context);
    // Removes the image: the next save publishes none.
    void clear(Image which);
    // Drops the pending pick, and any processing of it: the stored image shows again and the next
    // save leaves it as it is.
    void discard(Image which);
    QCoro::Task<void> pickFrame(QWidget* context);
    void setFrame(const QString& frameId);
    void clearFrame() { setFrame(QString()); }
    QCoro::Task<void> save(QWidget* context, ProfileSaveTexts texts = {});

  signals:
    void changed();

  private:
    ImageSlot& slotRef(Image which) { return which == Image::avatar ? _avatar : _banner; }
    void markDirty();

    AppState& _state;
    QString _ownPeerId;
    QString _displayName;
    QString _status;
    QString _about;
    ImageSlot _avatar;
    ImageSlot _banner;
    std::optional<QString> _frame;
    bool _frameChanged = false;
    bool _dirty = false;
    bool _saving = false;
};

}  // namespace tarvex
