// The Profile category: display name, status and about text, avatar, banner and frame, a preview
// of the unsaved result and the save, the linked accounts; the host's profile editor (the settings window's
// or the phone page's) holds the pending edits.

#include <QPointer>
#include <QVBoxLayout>

#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "profile_editor.h"
#include "profile_locations_card.h"
#include "settings_controls.h"
#include "settings_sections.h"
#include "twitch_connection_row.h"
#include "theme/kit_scale.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/routes/screen_route.h"
#include "ui/routes/shell_navigator.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// The view over the host's ProfileEditor. Input goes one way, from fields and buttons into the
// editor; its changed signal comes back to refresh(), which redraws the preview and buttons from
// the editor and the providers. The view holds no edits of its own, so it can be destroyed and
// built again without losing them.
class ProfileSectionView : public QWidget {
  public:
    // Builds the widgets first and connects the signals last, because refresh() uses nearly all of
    // them without null checks. The editor is held by reference and must outlive the view.
    explicit ProfileSectionView(const ProfileSectionHost& host) : _host(host), _editor(host.editor) {
        setObjectName(QStringLiteral("profileSection"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        // A plain QBoxLayout, as its direction can be switched later; resizeEvent() relies on
        // that.
        auto* top = new QBoxLayout(QBoxLayout::LeftToRight);
        top->setSpacing(16);
        column->addLayout(top);
        _top = top;

        auto* left = new QWidget();
        left->setFixedWidth(kPreviewWidth);
        _left = left;
        auto* leftColumn = new QVBoxLayout(left);
        leftColumn->setContentsMargins(0, 0, 0, 0);
        _preview = new TarvexAvatar({.peerId = host.ownPeerId, .size = 72, .bind = false});
        _preview->setObjectName(QStringLiteral("profile:preview"));
        leftColumn->addWidget(_preview, 0, Qt::AlignHCenter);
        _previewName = new SettingsText(QString(), 15, SettingsInk::primary, 700, false);
        _previewName->setObjectName(QStringLiteral("profile:previewName"));
        _previewStatus = settingsCaption(QString(), 11);
        _busy = settingsCaption(QString(), 10, SettingsInk::accent);
        leftColumn->addWidget(_previewName, 0, Qt::AlignHCenter);
        leftColumn->addWidget(_previewStatus, 0, Qt::AlignHCenter);
        leftColumn->addWidget(_busy, 0, Qt::AlignHCenter);
        // Builds one row with a pick and a remove button. The remove button is handed back through
        // removeOut, so that refresh() can hide it when there is nothing to remove.
        const auto imageRow = [this](const QString& label, std::function<void()> pick,
                                     std::function<void()> clear, TarvexButton** removeOut) {
            auto* pickButton = new TarvexButton(label, TarvexButtonVariant::ghost, std::move(pick));
            pickButton->setObjectName(QStringLiteral("pick:") + label);
            auto* remove = new TarvexButton(QString(), TarvexButtonVariant::ghost, std::move(clear));
            remove->setIcon(KitIcon::trash);
            remove->setCompact(true);
            remove->setAccessibleName(QStringLiteral("Remove ") + label);
            remove->setObjectName(QStringLiteral("remove:") + label);
            *removeOut = remove;
            return settingsRow({pickButton, settingsStretch(), remove});
        };
        // The button and field callbacks hold this guarded pointer, so one that fires after the
        // view is gone does nothing.
        QPointer<ProfileSectionView> self(this);
        leftColumn->addWidget(imageRow(
            QStringLiteral("Avatar"),
            [self] {
                // The view is passed as the parent for dialogs and toasts. The editor watches it
                // with its own QPointer, so if the view closes during processing, the result still
                // reaches the editor and just the toast is dropped.
                if (self)
                    startDetached(self->_editor.pick(ProfileEditor::Image::avatar, self),
                                  logs::app(u"Avatar pick failed: "));
            },
            [self] {
                if (self) self->_editor.clear(ProfileEditor::Image::avatar);
            },
            &_removeAvatar));
        leftColumn->addWidget(imageRow(
            QStringLiteral("Banner"),
            [self] {
                if (self)
                    startDetached(self->_editor.pick(ProfileEditor::Image::banner, self),
                                  logs::app(u"Banner pick failed: "));
            },
            [self] {
                if (self) self->_editor.clear(ProfileEditor::Image::banner);
            },
            &_removeBanner));
        leftColumn->addWidget(imageRow(
            QStringLiteral("Frame"),
            [self] {
                if (self) startDetached(self->_editor.pickFrame(self), logs::app(u"Frame pick failed: "));
            },
            [self] {
                if (self) self->_editor.clearFrame();
            },
            &_removeFrame));
        // The preview and its image rows stay together at the top, however tall the fields grow.
        leftColumn->addStretch(1);
        top->addWidget(left);

        auto* fields = new QVBoxLayout();
        fields->addWidget(settingsSectionLabel(QStringLiteral("DISPLAY NAME")));
        _name = new TarvexTextField({.placeholder = QStringLiteral("Enter a display name"),
                                     .onChanged =
                                         [self](const QString& t) {
                                             if (self) self->_editor.setDisplayName(t);
                                         },
                                     .autofocus = true,
                                     .maxLength = 32});
        // The text comes from the editor, not from the stored profile, so unsaved typing reappears
        // when the section is opened again.
        _name->setText(_editor.displayName());
        fields->addWidget(_name);
        fields->addWidget(settingsSectionLabel(QStringLiteral("STATUS")));
        _status = new TarvexTextField({.placeholder = QStringLiteral("What are you up to?"),
                                       .onChanged =
                                           [self](const QString& t) {
                                               if (self) self->_editor.setStatus(t);
                                           },
                                       .maxLength = 48});
        _status->setText(_editor.status());
        fields->addWidget(_status);
        fields->addWidget(settingsSectionLabel(QStringLiteral("ABOUT ME")));
        _about = new TarvexTextField({.placeholder = QStringLiteral("Tell us about yourself"),
                                      .onChanged =
                                          [self](const QString& t) {
                                              if (self) self->_editor.setAbout(t);
                                          },
                                      .maxLines = 3,
                                      .maxLength = 128});
        _about->setText(_editor.about());
        fields->addWidget(_about);
        fields->addStretch(1);
        top->addLayout(fields, 1);

        _save = new TarvexButton(QString(), TarvexButtonVariant::filled);
        _save->setObjectName(QStringLiteral("profile:save"));
        // The showcase is published on its own, so its editor is a dialog of its own.
        ShellNavigator* navigator = host.navigator;
        auto* showcase =
            new TarvexButton(QStringLiteral("Edit Showcase"), TarvexButtonVariant::ghost, [navigator] {
                // Without a navigator the button stays visible but does nothing.
                if (navigator) navigator->open(ScreenRoute::of(RouteKind::showcaseEditor));
            });
        showcase->setIcon(KitIcon::grid);
        showcase->setObjectName(QStringLiteral("profile:editShowcase"));
        column->addWidget(settingsRow({showcase, settingsStretch(), _save}));
        column->addWidget(settingsSectionLabel(QStringLiteral("CONNECTIONS")));
        column->addWidget(new TwitchConnectionRow());
        column->addWidget(profileLocationsCard(host.state));
        column->addStretch(1);

        // Naming this as the context ends both connections with the view, although the editor and
        // the provider live on.
        connect(&_editor, &ProfileEditor::changed, this, [this] { refresh(); });
        connect(&host.state.avatarProvider(), &StateHolder::changed, this, [this] { refresh(); });
        // The stored avatar may arrive later; the connection above then redraws the preview. That
        // is why the connection is made before loading starts.
        startDetached(host.state.avatarProvider().loadAvatar(host.ownPeerId.toStdString()));
        // No signal has to come for the first drawing, so it is done by hand. Until here the name,
        // the status and the save button have no text.
        refresh();
    }

  protected:
    // On a phone's width the preview stands above the fields.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const bool narrow = width() < kNarrowWidth;
        // Returns unless the width crossed the limit, which avoids laying out again at every
        // pixel. At 479 the preview goes above the fields; at 480 it stands beside them.
        if (narrow == (_top->direction() == QBoxLayout::TopToBottom)) return;
        _top->setDirection(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
        if (narrow) {
            // setFixedWidth() had set both the minimum and the maximum, so both must be released
            // before the column can fill the narrow width.
            _left->setMinimumWidth(0);
            _left->setMaximumWidth(QWIDGETSIZE_MAX);
        } else {
            _left->setFixedWidth(kPreviewWidth);
        }
    }

  private:
    static constexpr int kPreviewWidth = 200;
    static constexpr int kNarrowWidth = 480;

    // Redraws everything that depends on the editor or the providers and can be called at any time
    // after construction. It does not write to the three text fields, so typing, which leads here
    // through the editor, is not disturbed.
    void refresh() {
        const ProfileEditor::ImageSlot& avatar = _editor.slot(ProfileEditor::Image::avatar);
        const ProfileEditor::ImageSlot& banner = _editor.slot(ProfileEditor::Image::banner);
        const std::string own = _host.ownPeerId.toStdString();
        const auto& stored = _host.state.avatarProvider().state();
        const auto it = stored.find(own);
        // An entry with no bytes counts as no avatar, the same test the editor uses for its frame
        // preview.
        const bool hasStoredAvatar = it != stored.end() && !it->second.empty();
        // A pending change outranks the stored picture. After a removal, changed is set and
        // pending is empty, so the preview is given no picture even though the provider still
        // holds the old one.
        if (avatar.changed) {
            _preview->setAvatarBytes(avatar.pending && !avatar.pending->isEmpty() ? avatar.pending
                                                                                  : std::nullopt);
        } else if (hasStoredAvatar) {
            _preview->setAvatarBytes(QByteArray(reinterpret_cast<const char*>(it->second.data()),
                                                static_cast<qsizetype>(it->second.size())));
        }
        _preview->setProfileFrameId(_editor.currentFrame());
        // The initials follow the name as it is typed, as everywhere else the person is shown.
        _preview->setName(_editor.displayName().trimmed());
        // A name that is blank after trimming is replaced by the shortened id, so the preview
        // keeps a label while the field is empty.
        _previewName->setText(_editor.displayName().trimmed().isEmpty() ? shortenPeerId(_host.ownPeerId)
                                                                        : _editor.displayName().trimmed());
        _previewStatus->setText(_editor.status().trimmed());
        _busy->setText(avatar.busy || banner.busy ? QStringLiteral("Processing…") : QString());
        // An empty line takes no room between the name and the image rows.
        _previewStatus->setVisible(!_previewStatus->text().isEmpty());
        _busy->setVisible(!_busy->text().isEmpty());
        // Shown when there is something to remove: a pending picture if the avatar was changed,
        // else the stored one. After clear() the pending bytes are empty, so the button disappears
        // before the removal is saved.
        _removeAvatar->setVisible(avatar.changed ? avatar.pending && !avatar.pending->isEmpty()
                                                 : hasStoredAvatar);
        const UserProfile* profile = _host.state.profileProvider().find(own);
        // The stored banner comes from the profile itself, where the avatar comes from its own
        // provider; the rule for the button is the same.
        const bool storedBanner = profile && profile->bannerBytes && !profile->bannerBytes->empty();
        _removeBanner->setVisible(banner.changed ? banner.pending && !banner.pending->isEmpty()
                                                 : storedBanner);
        _removeFrame->setVisible(!_editor.currentFrame().isEmpty());
        _save->setLabel(_editor.saveLabel());
        // The button acts only with unsaved edits and no save under way. save() signals changed
        // when it starts and when it ends, which brings control back here to take the handler away
        // or restore it.
        if (_editor.dirty() && !_editor.saving()) {
            QPointer<ProfileSectionView> self(this);
            _save->setOnPress([self] {
                if (self) startDetached(self->_editor.save(self), logs::app(u"Profile save failed: "));
            });
        } else {
            _save->setOnPress({});
        }
    }

    ProfileSectionHost _host;
    QBoxLayout* _top;
    QWidget* _left;
    // Refers to the host's editor; the view neither creates nor deletes it.
    ProfileEditor& _editor;
    TarvexAvatar* _preview;
    SettingsText* _previewName;
    SettingsText* _previewStatus;
    SettingsText* _busy;
    // Filled in by imageRow() in the constructor, before the first refresh() uses them.
    TarvexButton* _removeAvatar = nullptr;
    TarvexButton* _removeBanner = nullptr;
    TarvexButton* _removeFrame = nullptr;
    TarvexTextField* _name;
    TarvexTextField* _status;
    TarvexTextField* _about;
    TarvexButton* _save;
};

}  // namespace

QWidget* buildProfileSection(const ProfileSectionHost& host) {
    return settingsCardList({new ProfileSectionView(host)});
}

}  // namespace tarvex
