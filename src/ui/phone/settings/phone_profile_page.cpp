/*
 * Shows an unsaved profile as a preview card with the edit fields below it, both working on one
 * `ProfileEditor`. Typing, picking and long presses write to the editor; its `changed` signal,
 * like those of the avatar and profile holders, runs `refresh()`, which redraws the preview from
 * the editor and falls back on stored data. The fields feed the editor and are not written by
 * `refresh()`, so redrawing cannot disturb typing. The constructor builds the widgets first, then
 * connects the signals, then refreshes once.
 */
#include "ui/phone/settings/phone_profile_page.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <limits>

#include "app/detached_task.h"
#include "app/providers/app_state.h"
#include "tarvex/log_area.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/chat/panes/peer_banner.h"
#include "ui/components/animated_gif_image.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_spinner.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/phone/settings/phone_settings_parts.h"
#include "ui/user_settings/twitch_connection_row.h"
#include "ui/user_settings/profile_editor.h"
#include "ui/user_settings/settings_controls.h"

namespace tarvex {

namespace {

constexpr int kBannerHeight = 100;
constexpr int kAvatarSize = 64;
// The ring is added on every side, so the avatar's pressable measures 64 + 2 * 2 = 68 px.
constexpr int kAvatarRing = 2;
// Half of `kAvatarSize`, which puts the avatar's centre on the banner's lower edge; a new avatar
// size needs a new overlap to keep that.
constexpr int kAvatarOverlap = 32;

// The banner area: the stored banner, a pending picture over it and a progress ring in its
// top-right corner; its upper corners are the card's.
class BannerBox : public QWidget {
  public:
    // Children added later are stacked higher, so the order of this list puts the pending picture
    // over the stored banner and the progress ring over both.
    BannerBox(QWidget* stored, QWidget* pending, QWidget* busy)
        : _stored(stored), _pending(pending), _busy(busy) {
        setFixedHeight(kBannerHeight);
        for (QWidget* w : {stored, pending, busy}) w->setParent(this);
    }

  protected:
    void resizeEvent(QResizeEvent*) override {
        // The children overlap, which a box layout cannot do, so their places are set by hand at
        // each resize.
        _stored->setGeometry(rect());
        _pending->setGeometry(rect());
        // In a box 300 px wide, a ring of 16 px stands at x = 300 - 16 - 8 = 276.
        _busy->move(width() - _busy->width() - 8, 8);
        const double radius = TarvexTheme::applicationTheme().radiusMd;
        QPainterPath path;
        // The path reaches one radius below the box, which pushes its lower curves out of sight
        // and leaves the bottom edge square. With a radius of 8 the path is 108 px high and its
        // lower curves start at 100, where the box ends.
        path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, radius), radius, radius);
        // A mask also clips the child widgets, which a rounded shape painted by this box would not
        // do, as the children are drawn over it.
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }

  private:
    QWidget* _stored;
    QWidget* _pending;
    QWidget* _busy;
};

// The avatar with a progress ring at its lower right.
class AvatarBox : public QWidget {
  public:
    AvatarBox(TarvexAvatar* avatar, TarvexSpinner* busy) {
        setFixedSize(kAvatarSize, kAvatarSize);
        avatar->setParent(this);
        busy->setParent(this);
        // The avatar has no layout around it; a ring of 16 px goes to 64 - 16 = 48 on both axes.
        busy->move(kAvatarSize - busy->width(), kAvatarSize - busy->height());
    }
};

// A 1 px line in the border colour.
class Hairline : public QWidget {
  public:
    Hairline() { setFixedHeight(1); }

  protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), TarvexTheme::of(this).border); }
};

// The bordered preview card; the avatar stands over the banner's lower edge, centred.
class PreviewCard : public QWidget {
  public:
    // The avatar's height is read here, once, so its size must be set before the card is made.
    PreviewCard(QWidget* banner, QWidget* avatar, QWidget* body) : _avatar(avatar) {
        setObjectName(QStringLiteral("profilePreviewCard"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(1, 1, 1, 12);
        column->setSpacing(0);
        column->addWidget(banner);
        // Leaves room for the part of the avatar that hangs below the banner, and a gap. With a
        // height of 68 this is 68 - 32 + 4 = 40 px: the body starts at 1 + 100 + 40 = 141, and the
        // avatar ends at 67 + 68 = 135.
        column->addSpacing(avatar->height() - kAvatarOverlap + 4);
        column->addWidget(body);
        // The avatar is a child of the card but not of its layout, so it can overlap the banner;
        // raising it keeps it on top.
        avatar->setParent(this);
        avatar->raise();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const TarvexTheme& theme = TarvexTheme::of(this);
        paintPhoneBox(p, rect(), theme.surface, theme.radiusMd);
    }
    void resizeEvent(QResizeEvent*) override {
        // The leading 1 is the layout's top margin. The pressable's top is 1 + 100 - 32 - 2 = 67,
        // the avatar inside the ring starts at 69, and its centre is at 101, the banner's lower
        // edge.
        _avatar->move((width() - _avatar->width()) / 2, 1 + kBannerHeight - kAvatarOverlap - kAvatarRing);
    }

  private:
    QWidget* _avatar;
};

SettingsText* centred(SettingsText* text) {
    text->setAlignment(Qt::AlignHCenter);
    return text;
}

SettingsText* fieldLabel(const QString& text) {
    return new SettingsText(text, 12, SettingsInk::secondary, 600, false);
}

}  // namespace

QString phoneProfileIdText(const QString& peerId) {
    // With 16 characters the two halves just meet; with 15 the middle one would appear in both.
    // The page hides the id line when the result is empty.
    if (peerId.size() < 16) return {};
    return peerId.left(8) + QStringLiteral("...") + peerId.right(8);
}

PhoneProfilePage::PhoneProfilePage(AppState& state, const QString& ownPeerId, QWidget* parent)
    : QWidget(parent), _state(state), _own(ownPeerId), _editor(new ProfileEditor(state, ownPeerId, this)) {
    setObjectName(QStringLiteral("phoneProfilePage"));
    // The callbacks below hold this guarded pointer and test it before use, so a call that comes
    // after the page is gone does nothing.
    QPointer<PhoneProfilePage> self(this);
    // Turns an editor coroutine and an image slot into a tap handler. The page is also passed as
    // the widget the step works with, and the coroutine runs on after the handler returns.
    const auto run = [self](QCoro::Task<void> (ProfileEditor::*step)(ProfileEditor::Image, QWidget*),
                            ProfileEditor::Image which) {
        return [self, step, which] {
            if (self)
                startDetached((self->_editor->*step)(which, self), logs::app(u"Profile picture failed: "));
        };
    };

    // The banner: a tap picks one, a long press removes it while there is one to remove.
    _storedBanner = new PeerBanner(state, ownPeerId, kBannerHeight);
    // A picked picture, still or animated, covers the stored banner until it is saved.
    AnimatedGifImage::Options cover;
    // No width is fixed here because `BannerBox` stretches the picture to its own width.
    cover.width = std::numeric_limits<double>::infinity();
    cover.height = kBannerHeight;
    cover.fit = BoxFit::cover;
    _pendingBanner = new AnimatedGifImage(QByteArray(), cover);
    // Mouse events pass this picture by as if it were not there, so it cannot take the taps meant
    // for the pressable around it.
    _pendingBanner->setAttribute(Qt::WA_TransparentForMouseEvents);
    _bannerBusy = new TarvexSpinner(16, 2);
    auto* bannerBox = new BannerBox(_storedBanner, _pendingBanner, _bannerBusy);
    _bannerArea = new TarvexPressable(
        bannerBox,
        {.onTap = run(&ProfileEditor::pick, ProfileEditor::Image::banner),
         .onLongPress =
             [self] {
                 if (!self) return;
                 // An edited slot counts as well as a stored banner, so a picture just picked can
                 // be removed from a profile that has none saved. With neither, the long press
                 // does nothing.
                 if (self->_editor->slot(ProfileEditor::Image::banner).changed || self->hasStoredBanner())
                     self->_editor->clear(ProfileEditor::Image::banner);
             },
         .restColor = QColor(0, 0, 0, 0),
         .noPressAnimation = true,
         .semanticLabel = QStringLiteral("Change banner")});
    _bannerArea->setObjectName(QStringLiteral("profile:banner"));

    // The avatar: a tap picks one, a long press drops the one just picked.
    _avatar = new TarvexAvatar({.peerId = ownPeerId, .size = double(kAvatarSize), .bind = false});
    _avatar->setObjectName(QStringLiteral("profile:preview"));
    _avatarBusy = new TarvexSpinner(16, 2);
    _avatarArea =
        new TarvexPressable(new AvatarBox(_avatar, _avatarBusy),
                            {.onTap = run(&ProfileEditor::pick, ProfileEditor::Image::avatar),
                             .onLongPress =
                                 [self] {
                                     // Unlike the banner's long press, this one discards the edit
                                     // instead of clearing the image, and has no effect on an
                                     // avatar that was not changed.
                                     if (self && self->_editor->slot(ProfileEditor::Image::avatar).changed)
                                         self->_editor->discard(ProfileEditor::Image::avatar);
                                 },
                             // The avatar's ring in the card's colour, over the banner.
                             .cornerRadius = TarvexTheme::applicationTheme().radiusMd + kAvatarRing,
                             .hoverColor = TarvexTheme::applicationTheme().surface,
                             .restColor = TarvexTheme::applicationTheme().surface,
                             .padding = QMargins(kAvatarRing, kAvatarRing, kAvatarRing, kAvatarRing),
                             .semanticLabel = QStringLiteral("Change avatar")});
    _avatarArea->setObjectName(QStringLiteral("profile:avatar"));
    // `PreviewCard` takes its spacing from this height, so the size has to be set before the card
    // is built further down.
    _avatarArea->setFixedSize(kAvatarSize + 2 * kAvatarRing, kAvatarSize + 2 * kAvatarRing);

    auto* body = new QWidget();
    auto* lines = new QVBoxLayout(body);
    lines->setContentsMargins(12, 0, 12, 0);
    lines->setSpacing(4);
    _name = centred(new SettingsText(QString(), 16, SettingsInk::primary, 700, false));
    _name->setObjectName(QStringLiteral("profile:previewName"));
    _status = centred(new SettingsText(QString(), 12, SettingsInk::secondary, 400, false));
    _status->setObjectName(QStringLiteral("profile:previewStatus"));
    // The label's own font is taken, slanted and put back, which keeps its size and weight.
    QFont italic = _status->font();
    italic.setItalic(true);
    _status->setFont(italic);
    auto* line = new Hairline();
    _aboutBlock = new QWidget();
    auto* aboutColumn = new QVBoxLayout(_aboutBlock);
    aboutColumn->setContentsMargins(0, 4, 0, 0);
    aboutColumn->setSpacing(2);
    aboutColumn->addWidget(
        centred(new SettingsText(QStringLiteral("ABOUT ME"), 10, SettingsInk::muted, 600, false)));
    _about = centred(new SettingsText(QString(), 12, SettingsInk::primary));
    _about->setObjectName(QStringLiteral("profile:previewAbout"));
    // Caps the text at three lines of the label's own font, 45 px for a line spacing of 15, so
    // that a long text cannot stretch the card.
    _about->setMaximumHeight(3 * _about->fontMetrics().lineSpacing());
    aboutColumn->addWidget(_about);
    _id = centred(new SettingsText(phoneProfileIdText(ownPeerId), 10, SettingsInk::muted, 400, false));
    _id->setObjectName(QStringLiteral("profile:previewId"));
    _id->setFont(TarvexTypography::mono().withSize(10).font());
    _id->setVisible(!_id->text().isEmpty());
    // The element type is spelled out because the pointers have different types and none could be
    // deduced. The order here is the order from top to bottom.
    for (QWidget* w : std::initializer_list<QWidget*>{_name, _status, line, _aboutBlock, _id})
        lines->addWidget(w);

    // Makes a field that passes each change of its text straight to the given editor setter. The
    // lambda takes `set` by value, so it does not depend on this helper once the constructor has
    // ended.
    const auto field = [self](const QString& placeholder, int maxLines, int maxLength,
                              void (ProfileEditor::*set)(const QString&)) {
        return new TarvexTextField({.placeholder = placeholder,
                                    .onChanged =
                                        [self, set](const QString& t) {
                                            if (self) (self->_editor->*set)(t);
                                        },
                                    .maxLines = maxLines,
                                    .maxLength = maxLength});
    };
    _nameField = field(QStringLiteral("Display name"), 1, 32, &ProfileEditor::setDisplayName);
    _nameField->setObjectName(QStringLiteral("profile:name"));
    _statusField = field(QStringLiteral("What are you up to?"), 1, 48, &ProfileEditor::setStatus);
    _statusField->setObjectName(QStringLiteral("profile:status"));
    _aboutField = field(QStringLiteral("Tell people about yourself"), 3, 128, &ProfileEditor::setAbout);
    _aboutField->setObjectName(QStringLiteral("profile:about"));
    // The fields start from the editor's values. If the own profile is not known yet, the profile
    // connection below fills them later.
    _nameField->setText(_editor->displayName());
    _statusField->setText(_editor->status());
    _aboutField->setText(_editor->about());

    _frame = new TarvexButton(QStringLiteral("Avatar frame"), TarvexButtonVariant::outline, [self] {
        if (self) startDetached(self->_editor->pickFrame(self), logs::app(u"Frame pick failed: "));
    });
    _frame->setIcon(KitIcon::image);
    _frame->setObjectName(QStringLiteral("profile:frame"));
    // The caption and enabled state set here are starting values; `refresh()` changes both with
    // the editor's `saving()`.
    _save = new TarvexButton(QStringLiteral("Save profile"), TarvexButtonVariant::filled, [self] {
        if (self)
            startDetached(self->_editor->save(self, {.saved = QStringLiteral("Profile updated"),
                                                     .failed = QStringLiteral("Failed to update"),
                                                     .withReason = false}),
                          logs::app(u"Profile save failed: "));
    });
    _save->setObjectName(QStringLiteral("profile:save"));
    _save->setExpand(true);
    _twitch = new TwitchConnectionRow();

    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new PreviewCard(_bannerArea, _avatarArea, body));
    auto* caption = settingsCaption(QStringLiteral("Tap banner or avatar to change"), 11);
    caption->setAlignment(Qt::AlignHCenter);
    column->addWidget(caption);
    column->addWidget(settingsRow({settingsStretch(), _frame, settingsStretch()}));
    column->addSpacing(8);
    // `std::pair` turns each literal into a `const char*`, so the three entries share one type and
    // can stand in one list, although the texts differ in length.
    for (auto [label, widget] : {std::pair{"Display name", _nameField}, std::pair{"Status", _statusField},
                                 std::pair{"About me", _aboutField}}) {
        column->addWidget(fieldLabel(QString::fromUtf8(label)));
        column->addWidget(widget);
    }
    column->addSpacing(8);
    column->addWidget(_save);
    column->addSpacing(8);
    column->addWidget(_twitch);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(settingsCardList({content}));

    connect(_editor, &ProfileEditor::changed, this, [this] { refresh(); });
    connect(&state.avatarProvider(), &StateHolder::changed, this, [this] { refresh(); });
    // Fields the stored profile could not fill yet are filled once it arrives, and never again.
    _populated = state.profileProvider().find(ownPeerId.toStdString()) != nullptr;
    // The signal can come for anyone's profile, so the own one is looked up each time. Once
    // `_populated` is set, later arrivals leave the fields alone and cannot overwrite what was
    // typed.
    connect(&state.profileProvider(), &StateHolder::changed, this, [this] {
        if (const UserProfile* own = _state.profileProvider().find(_own.toStdString()); own && !_populated) {
            // Set before the fields are written, so a profile signal raised during those calls
            // cannot start the fill again.
            _populated = true;
            _nameField->setText(QString::fromStdString(own->displayName));
            _statusField->setText(QString::fromStdString(own->status));
            _aboutField->setText(QString::fromStdString(own->about));
        }
        // Runs even when no field was filled, because the preview's name can come from the stored
        // profiles.
        refresh();
    });
    // The load runs on its own; its result reaches the page through the avatar holder's signal.
    // The call below draws what is known until then.
    startDetached(state.avatarProvider().loadAvatar(ownPeerId.toStdString()));
    refresh();
}

QWidget* PhoneProfilePage::pendingBanner() const {
    // `isVisible()` also needs every parent to be shown, so this is null on a page that is not on
    // screen, even with a picture pending.
    return _pendingBanner->isVisible() ? _pendingBanner : nullptr;
}

bool PhoneProfilePage::hasStoredBanner() const {
    return _storedBanner->hasPicture();
}

// Can be called at any time after construction and as often as needed: it sets each part of the
// preview from the current state and does not depend on what changed.
void PhoneProfilePage::refresh() {
    const ProfileEditor::ImageSlot& avatar = _editor->slot(ProfileEditor::Image::avatar);
    const ProfileEditor::ImageSlot& banner = _editor->slot(ProfileEditor::Image::banner);
    const std::string own = _own.toStdString();
    // An edited slot without bytes fails this test and shows the stored avatar, as an untouched
    // slot does.
    if (avatar.changed && avatar.pending && !avatar.pending->isEmpty()) {
        _avatar->setAvatarBytes(avatar.pending);
    } else {
        const auto& stored = _state.avatarProvider().state();
        const auto it = stored.find(own);
        // An entry with no bytes is treated like a missing one and gives the avatar no picture.
        // The `QByteArray` makes its own copy, so it does not depend on the holder's map staying
        // unchanged.
        _avatar->setAvatarBytes(
            it != stored.end() && !it->second.empty()
                ? std::optional<QByteArray>(QByteArray(reinterpret_cast<const char*>(it->second.data()),
                                                       static_cast<qsizetype>(it->second.size())))
                : std::nullopt);
    }
    // The frame comes from the editor, so a newly picked one shows before it is saved.
    _avatar->setProfileFrameId(_editor->currentFrame());
    const bool pendingBanner = banner.changed && banner.pending && !banner.pending->isEmpty();
    // The test above also guards this dereference. When nothing is pending the old bytes may stay
    // in the widget, since it is hidden.
    if (pendingBanner) _pendingBanner->setBytes(*banner.pending);
    _pendingBanner->setVisible(pendingBanner);
    _bannerBusy->setVisible(banner.busy);
    _avatarBusy->setVisible(avatar.busy);

    // A name of "  Sky " is shown as "Sky". One made of spaces becomes empty, and the name line
    // then falls back on the stored display name, while the avatar is given the empty text.
    const QString typed = _editor->displayName().trimmed();
    _avatar->setName(typed);
    _name->setText(typed.isEmpty()
                       ? QString::fromStdString(displayNameFor(_state.profileProvider().state(), own))
                       : typed);
    _status->setText(_editor->status().trimmed());
    // The test is on the trimmed text, so a status of spaces hides the line too.
    _status->setVisible(!_status->text().isEmpty());
    _about->setText(_editor->about().trimmed());
    // Hides the whole block, so the "ABOUT ME" heading goes with its text.
    _aboutBlock->setVisible(!_about->text().isEmpty());
    _save->setLabel(_editor->saving() ? QStringLiteral("Saving...") : QStringLiteral("Save profile"));
    // The button is off while a save runs, so a tap cannot start a second one beside it.
    _save->setEnabled(!_editor->saving());
}

}  // namespace tarvex

#include "moc_phone_profile_page.cpp"
