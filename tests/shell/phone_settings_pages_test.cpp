// The phone's Profile, Appearance, Accessibility and Audio & Video pages in the running
// application against the real core at 420 x 800: each page's sections in their order, its
// controls on screen, and a setting changed on it taking effect in the holders both layouts read;
// with the rules the pages share with the settings window.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>

#include "../ui/gif_fixture.h"
#include "on_screen.h"
#include "phone_settings_steps.h"
#include "qstring_printer.h"
#include "ui/components/image_file_picker.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_toast.h"
#include "ui/components/tarvex_toggle.h"
#include "ui/phone/settings/phone_profile_page.h"
#include "ui/phone/settings/phone_settings_parts.h"
#include "ui/user_settings/profile_editor.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_pressable.h"
#include "app/providers/app_state.h"
#include "ui/user_settings/look_controls.h"
#include "ui/user_settings/settings_controls.h"
#include "ui/user_settings/settings_io.h"
#include "ui/user_settings/voice_controls.h"

namespace tarvex {
namespace phone_settings_test {

using testing_support::shownOnScreen;

// Takes the headings in the order of the page's object tree, not by where they stand on the
// screen. Hidden labels are counted too, so an expected list names each section label the page
// holds.
QStringList sectionsOf(QWidget* page) {
    QStringList sections;
    for (auto* label : page->findChildren<PhoneSectionLabel*>()) sections << label->text();
    return sections;
}

// The shown child of that name: a rebuilt row's old widgets wait to be deleted, hidden.
template <typename T = QWidget>
T* shownChild(QWidget* page, const QString& name) {
    // Visibility is asked relative to the page, so a child counts as shown even while the page
    // itself is hidden, and only a hide at or above the child inside the page rules it out. The
    // first match wins. Null is an ordinary answer that callers poll on while a row is being
    // rebuilt.
    for (T* child : page->findChildren<T*>(name))
        if (child->isVisibleTo(page)) return child;
    return nullptr;
}

// With no toast up the answer is an empty string, so comparing it with an expected message simply
// fails instead of reading a null widget.
QString toastText() {
    QWidget* toast = TarvexToast::current();
    return toast ? toast->accessibleName() : QString();
}

// Scrolls `widget` into view and says whether it is whole on screen.
::testing::AssertionResult onScreen(QWidget* widget) {
    // A null widget becomes a failed assertion here, so a findChild that found nothing can be
    // passed straight in. The check also moves the page: after it the list stays scrolled to this
    // widget, and one checked earlier may be out of view.
    if (!widget) return ::testing::AssertionFailure() << "missing";
    scrollTo(widget);
    return shownOnScreen(widget);
}

// A WAV file of `seconds` of silence (16 kHz, 16-bit mono).
void writeSilence(const QString& path, double seconds) {
    // The fraction of a sample is cut off. For 1.5 seconds this gives 24000 samples, so 48000
    // bytes of sound and 48036 in the RIFF size field, which counts all that follows it.
    const quint32 samples = quint32(seconds * 16000);
    QFile file(path);
    // A failed open leaves only this helper, because ASSERT returns from the function it stands
    // in; the calling test carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    // QDataStream writes big-endian unless told otherwise, while WAV numbers are little-endian.
    // The tags go through writeRawData because streaming a byte array would put its length in
    // front of it.
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + 2 * samples);
    out.writeRawData("WAVEfmt ", 8);
    // The explicit types set how many bytes each field takes. In order: a 16-byte format block,
    // PCM, one channel, 16000 samples a second, 32000 bytes a second (16000 x 2), 2 bytes per
    // sample frame and, last, 16 bits per sample.
    out << quint32(16) << quint16(1) << quint16(1) << quint32(16000) << quint32(32000) << quint16(2)
        << quint16(16);
    out.writeRawData("data", 4);
    out << 2 * samples;
    out.writeRawData(QByteArray(int(2 * samples), char(0)).constData(), int(2 * samples));
}

// Works through the page from top to bottom on one installation, and the steps build on each
// other: the hue left by the slider is the one saved as a preset, held away and then replaced by
// the default. Each change is made on the control and awaited in the holder, since storing it may
// finish after the click returns.
TEST(PhoneSettingsPages, TheAppearancePageSetsTheThemeTheAccentPresetsAndTheBackground) {
    PhoneSettings s;
    // Until open() has succeeded the fixture's phone and tab pointers are null, so nothing may be
    // opened on it before this assertion.
    ASSERT_TRUE(s.open());
    AppState& state = s.shell.state;
    SettingsSubPage* page = s.openPage("appearance");
    ASSERT_TRUE(page);
    savePicture(s.shell, "phone-settings-appearance");
    EXPECT_EQ(sectionsOf(page), QStringList({"Theme", "Background", "Layout"}));
    EXPECT_FALSE(page->findChild<QWidget*>("segment:layout")) << "the phone has one layout";

    // The theme switch stores the other mode.
    auto* dark = page->findChild<SettingsToggleRow*>("toggle:Dark mode");
    ASSERT_TRUE(onScreen(dark->toggle()));
    // Read before the tap so that the test holds whichever theme the application starts in; the
    // wait below asks only for a change from it.
    const bool wasDark = state.themeModeProvider().state() == ThemeMode::dark;
    EXPECT_EQ(dark->value(), wasDark);
    tap(dark->toggle());
    ASSERT_TRUE(waitUntil([&] { return (state.themeModeProvider().state() == ThemeMode::dark) != wasDark; }));

    // The accent: the default swatch chosen and nothing to save; another hue offers its preset,
    // which once saved is the chosen swatch; held down, it is removed again.
    testing::awaitTask(state.accentHueProvider().setHue(kDefaultAccentHue));
    // Both lookups search afresh on each call. Swatches are replaced when the hue or the presets
    // change, so a pointer kept across a change could belong to an old, hidden row.
    const auto swatch = [&](const QString& name) { return shownChild<AccentSwatch>(page, "swatch:" + name); };
    const auto addTile = [&] { return shownChild(page, "Save color preset"); };
    ASSERT_TRUE(waitUntil([&] { return swatch("Default") && swatch("Default")->selected(); }));
    EXPECT_TRUE(onScreen(swatch("Default")));
    EXPECT_EQ(swatch("Default")->width(), 36);
    EXPECT_FALSE(addTile());
    EXPECT_TRUE(onScreen(page->findChild<QWidget*>("accentPreview")));
    auto* hue = page->findChild<SettingsSlider*>("accentHueSlider");
    ASSERT_TRUE(onScreen(hue));
    QTest::mouseClick(hue, Qt::LeftButton, {}, QPoint(hue->width() * 4 / 5, hue->height() / 2));
    // A distance above 20 is far outside the 1 within which the default swatch still counts as
    // chosen, so the tile for saving a preset has to appear.
    ASSERT_TRUE(
        waitUntil([&] { return std::abs(state.accentHueProvider().state() - kDefaultAccentHue) > 20; }));
    // Taken from the holder and not worked out from the click position, so the later comparisons
    // don't depend on the slider's width or its rounding.
    const double chosen = state.accentHueProvider().state();
    ASSERT_TRUE(waitUntil([&] { return addTile() != nullptr; }));
    ASSERT_TRUE(onScreen(addTile()));
    tap(addTile());
    // The presets start out empty in a fresh installation, so a size of 1 means the tap saved one
    // entry and no more.
    ASSERT_TRUE(waitUntil([&] { return state.accentPresetsProvider().state().size() == 1; }));
    EXPECT_NEAR(state.accentPresetsProvider().state()[0], chosen, 0.01);
    EXPECT_EQ(toastText(), "Preset saved");
    AccentSwatch* preset = nullptr;
    // The pointer is cleared at the start of each round, so a swatch found in an earlier round and
    // since replaced is never kept. The wait also needs the add tile gone: the hue in use is now a
    // saved one and there is nothing left to offer.
    ASSERT_TRUE(waitUntil([&] {
        preset = nullptr;
        for (auto* w : page->findChildren<AccentSwatch*>())
            if (w->objectName() != "swatch:Default" && w->isVisibleTo(page)) preset = w;
        return preset && !addTile();
    }));
    EXPECT_TRUE(preset->selected());
    EXPECT_FALSE(swatch("Default")->selected());
    ASSERT_TRUE(onScreen(preset));
    // Only a press is sent. The wait that follows keeps events running while the button is down,
    // so the removal has to come from the hold itself and not from a release.
    QTest::mousePress(preset, Qt::LeftButton, {}, preset->rect().center());
    ASSERT_TRUE(waitUntil([&] { return state.accentPresetsProvider().state().empty(); }));
    EXPECT_EQ(toastText(), "Preset removed");
    EXPECT_NEAR(state.accentHueProvider().state(), chosen, 0.01) << "a hold is no tap";
    // The default swatch brings the default hue back.
    ASSERT_TRUE(waitUntil([&] { return swatch("Default") != nullptr && addTile() != nullptr; }));
    tap(swatch("Default"));
    ASSERT_TRUE(
        waitUntil([&] { return std::abs(state.accentHueProvider().state() - kDefaultAccentHue) < 0.01; }));

    // Without an image only "Set image"; with one "Change", "Remove" and the panel opacity, whose
    // slider ends at 0.92 while a stored 1.0 reads "100%".
    auto* pick = page->findChild<TarvexButton*>("background:pick");
    // The buttons, the value and the slider are looked up once for the whole block: they are
    // hidden and shown again as the image comes and goes, and the pick button only changes its
    // label.
    auto* remove = page->findChild<TarvexButton*>("background:remove");
    QWidget* opacityValue = page->findChild<QWidget*>("background:opacityValue");
    auto* opacity = page->findChild<SettingsSlider*>("background:opacity");
    // Clearing first gives the block a known start, whatever background was set before.
    testing::awaitTask(state.backgroundProvider().clearImage());
    ASSERT_TRUE(waitUntil([&] { return pick->label() == "Set image"; }));
    EXPECT_TRUE(onScreen(pick));
    EXPECT_FALSE(remove->isVisible());
    EXPECT_FALSE(opacity->isVisible());
    // The holder takes an encoded image, so a small picture is drawn in memory and written as PNG
    // bytes; no file or picker is involved.
    QImage picture(32, 18, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    testing::awaitTask(state.backgroundProvider().setImage(png));
    testing::awaitTask(state.backgroundProvider().setOpacity(1.0));
    ASSERT_TRUE(waitUntil([&] { return pick->label() == "Change" && opacity->isVisible(); }));
    EXPECT_TRUE(onScreen(remove));
    EXPECT_TRUE(onScreen(opacity));
    EXPECT_EQ(qobject_cast<QLabel*>(opacityValue)->text(), "100%");
    EXPECT_DOUBLE_EQ(opacity->realValue(), 0.92);
    QTest::mouseClick(opacity, Qt::LeftButton, {}, QPoint(opacity->width() / 2, opacity->height() / 2));
    // The limit of 0.9 lies below both the stored 1.0 and the slider's end at 0.92, so neither
    // starting value can pass for the effect of the click.
    ASSERT_TRUE(waitUntil([&] { return state.backgroundProvider().state().panelOpacity < 0.9; }));
    const double stored = state.backgroundProvider().state().panelOpacity;
    // The slider stores multiples of 0.04. The tiny addition covers rounding: a value such as 0.48
    // held as slightly less than 12 x 0.04 would otherwise leave a remainder near 0.04 instead of
    // near 0.
    EXPECT_NEAR(std::fmod(stored + 1e-9, 0.04), 0, 1e-6) << stored;
    tap(remove);
    ASSERT_TRUE(waitUntil([&] { return !state.backgroundProvider().state().hasBackground(); }));

    // Appearing invisible is the holder's value.
    auto* invisible = page->findChild<SettingsToggleRow*>("toggle:Appear invisible");
    ASSERT_TRUE(onScreen(invisible->toggle()));
    const bool wasInvisible = state.invisibleModeProvider().state();
    tap(invisible->toggle());
    EXPECT_TRUE(waitUntil([&] { return state.invisibleModeProvider().state() != wasInvisible; }));
}

// Each control is scrolled into view, used, and its effect awaited in the holder. The scale comes
// first and is put back before the rest, so the other controls are checked at the usual size.
TEST(PhoneSettingsPages, TheAccessibilityPageSetsTheScalesMotionAndTransparency) {
    PhoneSettings s;
    ASSERT_TRUE(s.open());
    AppState& state = s.shell.state;
    SettingsSubPage* page = s.openPage("accessibility");
    ASSERT_TRUE(page);
    savePicture(s.shell, "phone-settings-accessibility");
    EXPECT_EQ(sectionsOf(page), QStringList({"Display Size", "Motion", "Transparency"}));
    EXPECT_FALSE(page->findChild<QWidget*>("scale:Side panel size")) << "the phone has no side panels";
    auto* footnote = page->findChild<QLabel*>("displaySizeFootnote");
    ASSERT_TRUE(onScreen(footnote));
    EXPECT_EQ(footnote->text(), "Both stack on top of your device's display size and font size settings.");

    // The interface scale is stored when the slider is let go.
    auto* ui = page->findChild<QWidget*>("scale:Interface scale")->findChild<SettingsSlider*>();
    ASSERT_TRUE(onScreen(ui));
    const double uiBefore = state.uiScaleProvider().state();
    // A click carries both press and release, so it counts as letting the slider go and the value
    // is stored.
    QTest::mouseClick(ui, Qt::LeftButton, {}, QPoint(ui->width() * 9 / 10, ui->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return state.uiScaleProvider().state() > uiBefore + 0.3; }));
    // The larger scale is undone before the next controls are checked for being whole on the
    // screen.
    testing::awaitTask(state.uiScaleProvider().reset());
    auto* chat = page->findChild<QWidget*>("scale:Chat text size")->findChild<SettingsSlider*>();
    ASSERT_TRUE(onScreen(chat));

    auto* motion = page->findChild<TriStateSegment*>("segment:reduceMotion");
    ASSERT_TRUE(onScreen(motion));
    EXPECT_EQ(motion->labels(), QStringList({"Auto", "On", "Off"}));
    // The index follows the labels checked above: 1 is the second one, "On". The segment's own
    // method is called here, so no mouse event is involved.
    motion->tap(1);
    ASSERT_TRUE(waitUntil([&] {
        // The fallback is automatic, so a holder without a value yet can't be taken for the stored
        // "On".
        return state.reduceMotionProvider().valueOr(ReduceMotionMode::automatic) == ReduceMotionMode::on;
    }));

    auto* transparency = page->findChild<SettingsToggleRow*>("toggle:Reduce transparency");
    ASSERT_TRUE(onScreen(transparency->toggle()));
    const bool before = state.reduceTransparencyProvider().valueOr(false);
    tap(transparency->toggle());
    EXPECT_TRUE(waitUntil([&] { return state.reduceTransparencyProvider().valueOr(false) != before; }));
}

// Runs through the page in order on one installation. The voice processing part leaves enhancement
// on with dynamic mode leading, and the checks after it rely on that state.
TEST(PhoneSettingsPages, TheAudioPageSetsQualityVoiceProcessingRingtoneAndEffects) {
    PhoneSettings s;
    ASSERT_TRUE(s.open());
    AppState& state = s.shell.state;
    SettingsSubPage* page = s.openPage("audio");
    ASSERT_TRUE(page);
    savePicture(s.shell, "phone-settings-audio");
    EXPECT_EQ(sectionsOf(page), QStringList({"Voice & Audio", "Ringtone", "Sound Effects"}));
    EXPECT_FALSE(page->findChild<QWidget*>("device:microphone")) << "no device choice on the phone";
    EXPECT_FALSE(page->findChild<QWidget*>("micTest"));
    // AI noise suppression says why it is off and cannot be switched on; a tap changes nothing.
    auto* ai = page->findChild<SettingsToggleRow*>("aiNoiseSuppression");
    ASSERT_TRUE(ai);
    EXPECT_FALSE(ai->value());
    EXPECT_FALSE(ai->toggle()->isEnabled());
    // The reason may stand in any label of the row, so all of them are searched for the exact
    // text.
    bool said = false;
    for (QLabel* label : ai->findChildren<QLabel*>())
        said = said || label->text() == kAiNoiseSuppressionMissing;
    EXPECT_TRUE(said);
    // The click is sent to the disabled switch itself, without waiting for a change, because none
    // may come.
    QTest::mouseClick(ai->toggle(), Qt::LeftButton);
    EXPECT_FALSE(state.noiseSuppressAiProvider().valueOr(false));

    // A quality chip stores its preset and names it under the chips.
    TarvexButton* music = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (music = shownChild<TarvexButton>(page, "chip:Music")) != nullptr; }));
    ASSERT_TRUE(onScreen(music));
    tap(music);
    ASSERT_TRUE(waitUntil([&] {
        // The fallback is the voice preset, so a missing value can't end the wait early.
        return state.audioQualityProvider().valueOr(AudioQualityPreset::voice) == AudioQualityPreset::music;
    }));
    // The chip is looked up again in each round because choosing a preset may rebuild the row,
    // which would leave the pointer used for the tap on an old chip.
    ASSERT_TRUE(waitUntil([&] {
        auto* chip = shownChild<TarvexButton>(page, "chip:Music");
        return chip && chip->variant() == TarvexButtonVariant::filled;
    }));
    EXPECT_EQ(page->findChild<QLabel*>("qualityCaption")->text(), "128 kbps stereo, music");

    // Which voice controls can move, and what they read, for each state of enhancement.
    const auto text = [&](const char* name) { return page->findChild<QLabel*>(name)->text(); };
    QWidget* gain = page->findChild<QWidget*>("slider:micGain");
    QWidget* strength = page->findChild<QWidget*>("slider:strength");
    auto* enhance = page->findChild<SettingsToggleRow*>("toggle:Voice enhancement");
    auto* dynamic = page->findChild<SettingsToggleRow*>("toggle:Dynamic mode");
    // This gain is the one the table below expects to read as "100%" whenever the gain is set by
    // hand.
    testing::awaitTask(state.micGainProvider().setGain(2.0));
    struct Case {
        bool enhance, dynamic;
        const char *gainText, *strengthText;
        bool gainMoves, dynamicShownOn, dynamicMoves, strengthMoves;
    };
    // In the second row dynamic mode is stored as on while enhancement is off: its switch must
    // show off and be locked, the gain can be moved and the strength can't. With both on, the
    // first row, gain and strength read "Auto" and are locked. With enhancement alone, the third,
    // both can be moved.
    const Case kCases[] = {
        {true, true, "Auto", "Auto", false, true, true, false},
        {false, true, "100%", "30%", true, false, false, false},
        {true, false, "100%", "30%", true, false, true, true},
    };
    for (const Case& c : kCases) {
        testing::awaitTask(state.voiceEnhanceProvider().setEnabled(c.enhance));
        testing::awaitTask(state.voiceEnhanceDynamicProvider().setEnabled(c.dynamic));
        ASSERT_TRUE(waitUntil([&] { return text("value:micGain") == c.gainText; })) << c.gainText;
        EXPECT_EQ(text("value:strength"), c.strengthText);
        EXPECT_EQ(gain->isEnabled(), c.gainMoves);
        EXPECT_EQ(dynamic->value(), c.dynamicShownOn);
        EXPECT_EQ(dynamic->isEnabled(), c.dynamicMoves);
        EXPECT_EQ(strength->isEnabled(), c.strengthMoves);
    }
    // Dimmed (dynamic mode leads), the strength row is still drawn after the list scrolls away and
    // back: on the window's own pixels, its label and value differ from the card under them.
    testing::awaitTask(state.voiceEnhanceDynamicProvider().setEnabled(true));
    // The last case left enhancement on, so turning dynamic mode on is enough to lock the strength
    // slider.
    ASSERT_TRUE(waitUntil([&] { return !strength->isEnabled(); }));
    QWidget* strengthRow = page->findChild<QWidget*>("block:strength");
    QScrollArea* list = scrollAreaAbove(strengthRow);
    ASSERT_TRUE(list);
    // Three steps of 40 down and three back up move the list 120 away and back, unless it meets
    // its end. The pause after each step lets it be painted, so the row goes through real
    // scrolling and not one jump.
    for (int step = 0; step < 6; ++step) {
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() + (step < 3 ? 40 : -40));
        QTest::qWait(30);
    }
    scrollTo(strengthRow);
    QTest::qWait(200);
    ASSERT_TRUE(shownOnScreen(strengthRow));
    // The row's place is worked out in window coordinates because the picture taken next is of the
    // whole window and is cut down to this rectangle.
    const QRect at(strengthRow->mapTo(&s.shell.window, QPoint(0, 0)), strengthRow->size());
    // The pixels are read from the screen. Grabbing the widget would paint it anew and so show its
    // text even if the window had lost it.
    const QImage shown = s.shell.window.screen()->grabWindow(s.shell.window.winId()).toImage().copy(at);
    QSet<QRgb> colours;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) colours.insert(shown.pixel(x, y));
    // A bare card has only a few colours, while the smoothed edges of the label and the value
    // bring in many shades; more than 8 therefore means that text was drawn.
    EXPECT_GT(colours.size(), 8) << "the strength row is blank";
    // The switch writes the holder.
    ASSERT_TRUE(onScreen(enhance->toggle()));
    tap(enhance->toggle());
    // Enhancement was on, so the tap must turn it off. The fallback of true keeps a missing value
    // from counting as off.
    ASSERT_TRUE(waitUntil([&] { return !state.voiceEnhanceProvider().valueOr(true); }));
    EXPECT_TRUE(onScreen(page->findChild<QWidget*>("audioProcessingInfo")));

    // A chosen ringtone is named, can be trimmed and removed, and starts at its beginning.
    auto* name = page->findChild<QLabel*>("ringtone:name");
    auto* choose = page->findChild<TarvexButton*>("ringtone:choose");
    auto* trim = page->findChild<TarvexButton*>("ringtone:trim");
    auto* remove = page->findChild<TarvexButton*>("ringtone:remove");
    ASSERT_TRUE(onScreen(choose));
    EXPECT_EQ(name->text(), "Default");
    EXPECT_FALSE(trim->isVisible());
    EXPECT_FALSE(remove->isVisible());
    QTemporaryDir dir;
    const QString file = dir.filePath("phone-ringtone-thirty-one-c.wav");
    writeSilence(file, 1.5);
    // The choice is set before the tap because the button asks for a file as soon as it is
    // pressed.
    setNextChosenFile(file);
    tap(choose);
    // The file name has 31 characters, one over the limit of 30, so its first 27 are kept and
    // three dots bring it back to 30.
    ASSERT_TRUE(waitUntil([&] { return name->text() == "phone-ringtone-thirty-one-c..."; }))
        << name->text().toStdString();
    EXPECT_TRUE(onScreen(trim));
    EXPECT_TRUE(onScreen(remove));
    EXPECT_EQ(remove->accessibleName(), "Remove ringtone");
    // The fallback of -1 tells a start that was never stored from a stored start of 0.
    EXPECT_DOUBLE_EQ(state.ringtoneStartProvider().valueOr(-1), 0);
    EXPECT_EQ(state.ringtonePathProvider().valueOr(std::nullopt), file.toStdString());
    tap(remove);
    ASSERT_TRUE(waitUntil([&] { return name->text() == "Default"; }));
    EXPECT_EQ(state.ringtonePathProvider().valueOr(std::nullopt), std::nullopt);

    // The ringtone volume, and the effects volume, which waits while the effects are off.
    auto* ringVolume = page->findChild<SettingsSlider*>("slider:ringtoneVolume");
    ASSERT_TRUE(onScreen(ringVolume));
    // The click lands 2 pixels inside the right edge, still on the slider but close to its largest
    // value. The wait needs more than 0.9, which the fallback of 0.5 can't meet.
    QTest::mouseClick(ringVolume, Qt::LeftButton, {},
                      QPoint(ringVolume->width() - 2, ringVolume->height() / 2));
    EXPECT_TRUE(waitUntil([&] { return state.ringtoneVolumeProvider().valueOr(0.5) > 0.9; }));
    auto* effects = page->findChild<SettingsToggleRow*>("toggle:Play sound effects");
    QWidget* effectsVolume = page->findChild<QWidget*>("slider:effectsVolume");
    ASSERT_TRUE(onScreen(effects->toggle()));
    const bool on = state.soundEffectsEnabledProvider().state();
    EXPECT_EQ(effectsVolume->isEnabled(), on);
    tap(effects->toggle());
    ASSERT_TRUE(waitUntil([&] { return state.soundEffectsEnabledProvider().state() != on; }));
    // Read without another wait: once the holder shows the new value, the slider must already have
    // followed it.
    EXPECT_EQ(effectsVolume->isEnabled(), !on);
}

// The profile page: the preview follows the typing, the save publishes the profile through the
// core and the Settings tab's card names the user by it.
TEST(PhoneSettingsPages, TheProfilePageSavesTheNameItsPreviewShows) {
    PhoneSettings s;
    ASSERT_TRUE(s.open());
    AppState& state = s.shell.state;
    SettingsSubPage* sub = s.openPage("profile");
    ASSERT_TRUE(sub);
    auto* page = sub->findChild<PhoneProfilePage*>();
    ASSERT_TRUE(page);
    savePicture(s.shell, "phone-settings-profile");
    const std::string own = s.ownId.toStdString();
    // Before anything is typed the preview shows the same name the rest of the application derives
    // for this id.
    EXPECT_EQ(page->previewName()->text(),
              QString::fromStdString(displayNameFor(state.profileProvider().state(), own)));
    EXPECT_EQ(page->previewId()->text(), s.ownId.left(8) + "..." + s.ownId.right(8));
    // Each part is scrolled to in turn, so it has to fit whole on the screen by itself; they need
    // not all be visible at once.
    for (QWidget* w :
         std::initializer_list<QWidget*>{page->bannerArea(), page->avatarArea(), page->previewName(),
                                         page->previewId(), page->frameButton(), page->nameField(),
                                         page->statusField(), page->aboutField(), page->saveButton()})
        EXPECT_TRUE(onScreen(w)) << w->objectName().toStdString() << onScreen(w).message();

    // The press lasts 100 ms longer than the long-press limit, and then the button is released.
    // The release must not count as a tap as well, or it would open the picker after the hold.
    const auto hold = [&](QWidget* area) {
        scrollTo(area);
        QTest::mousePress(area, Qt::LeftButton, {}, area->rect().center());
        QTest::qWait(TarvexPressable::kLongPressMs + 100);
        QTest::mouseRelease(area, Qt::LeftButton, {}, area->rect().center());
    };
    // These are references into the page's editor, so they show each later change without being
    // fetched again. They hold only as long as the editor does and are not used after the page is
    // left.
    const ProfileEditor::ImageSlot& banner = page->editor()->slot(ProfileEditor::Image::banner);
    const ProfileEditor::ImageSlot& avatar = page->editor()->slot(ProfileEditor::Image::avatar);
    // Holding the banner of a user without one changes nothing.
    hold(page->bannerArea());
    EXPECT_FALSE(banner.changed);

    // An animated banner is processed and stored by the core without a crop and shows at once;
    // held, it is removed. An animated avatar picked and then held is dropped.
    setImageFilePicker([](QWidget*, const QString&) {
        // The same animated GIF is handed back for every pick, so it serves the banner and then
        // the avatar.
        return std::optional<QByteArray>(testing::gifWithDelays({10, 10}, 30, 10));
    });
    tap(page->bannerArea());
    // The limit is 20 seconds because the core has to process and store the animation before the
    // preview can show it.
    ASSERT_TRUE(waitUntil([&] { return page->pendingBanner() != nullptr; }, 20000));
    EXPECT_TRUE(banner.changed);
    // The value is tested for being there before it is read; the hash and the still image are both
    // missing until the processing has filled them in.
    EXPECT_TRUE(banner.animHash && !banner.animHash->isEmpty());
    EXPECT_TRUE(banner.still && !banner.still->isEmpty());
    EXPECT_TRUE(onScreen(page->pendingBanner()));
    hold(page->bannerArea());
    // Removing a banner is itself a change to save: the slot stays changed and holds an empty
    // value. That differs from the avatar below, whose pick is dropped so that its slot ends
    // unchanged with no value at all.
    EXPECT_TRUE(banner.changed);
    EXPECT_TRUE(banner.pending && banner.pending->isEmpty()) << "the save publishes no banner";
    EXPECT_FALSE(page->pendingBanner());
    tap(page->avatarArea());
    // Waiting for busy to clear as well makes sure the hold meets a finished pick and not one
    // still being processed.
    ASSERT_TRUE(waitUntil([&] { return avatar.changed && !avatar.busy; }, 20000));
    // The picker is set for the whole process, not for this page, so it is put back once the last
    // pick is done.
    setImageFilePicker({});
    hold(page->avatarArea());
    EXPECT_FALSE(avatar.changed);
    EXPECT_FALSE(avatar.pending);

    // The text goes in as key strokes at the field's cursor, adding to what is already there, so
    // the expected texts count on fields that start empty. The editor inside the field needs the
    // focus first.
    const auto type = [&](TarvexTextField* field, const QString& text) {
        scrollTo(field);
        field->editor()->setFocus();
        QTest::keyClicks(field->editor(), text);
    };
    type(page->nameField(), "Harbour Phone");
    type(page->statusField(), "On the ferry");
    type(page->aboutField(), "Keeps the lights");
    // Nothing has been saved yet, so the preview can only have taken these texts from the fields,
    // and it must have done so by the time the typing returns.
    EXPECT_EQ(page->previewName()->text(), "Harbour Phone");
    EXPECT_TRUE(onScreen(page->previewStatus()));
    EXPECT_EQ(page->previewStatus()->text(), "On the ferry");
    EXPECT_TRUE(onScreen(page->previewAbout()));
    EXPECT_EQ(page->previewAbout()->text(), "Keeps the lights");
    tap(page->saveButton());
    ASSERT_TRUE(waitUntil(
        [&] {
            // The lookup gives null while no profile is known for this id, so the pointer is
            // tested before the name is read. The status can then be read directly below, as the
            // assertion has shown that the profile is there.
            const UserProfile* mine = state.profileProvider().find(own);
            return mine && mine->displayName == "Harbour Phone";
        },
        20000));
    EXPECT_EQ(state.profileProvider().find(own)->status, "On the ferry");
    EXPECT_TRUE(waitUntil([&] { return toastText() == "Profile updated"; }));
    // The button's label returning to "Save profile" marks the end of the save; the page is left
    // only after that.
    EXPECT_TRUE(waitUntil([&] { return page->saveButton()->label() == "Save profile"; }));
    s.back();
    auto* name = s.tab->findChild<PhoneElidedLabel*>("mobileProfileName");
    // The full text is compared because the label may cut what it shows to fit its width.
    EXPECT_TRUE(waitUntil([&] { return name->fullText() == "Harbour Phone"; }));
}

// At 16 characters the first eight and the last eight just meet without overlapping, which is the
// shortest id that can be split this way. One character fewer gives an empty text instead of a
// shortened one.
TEST(PhoneSettingsRules, AProfileIdIsShortenedFromSixteenCharacters) {
    EXPECT_EQ(phoneProfileIdText(QString(15, 'a')), "");
    EXPECT_EQ(phoneProfileIdText("0123456789abcdef"), "01234567...89abcdef");
    EXPECT_EQ(phoneProfileIdText("12D3KooWabcdefghijklmnopqrstuvwxyz"), "12D3KooW...stuvwxyz");
}

TEST(PhoneSettingsRules, TheAccentSwatchesFollowTheHueInUse) {
    struct Case {
        double hue;
        std::vector<double> presets;
        std::vector<bool> selected;  // default first, then the presets
        bool offerAdd;
    };
    // The rows take 168 as the default hue. In the fifth, 200.4 is 32.4 from the default and 110.4
    // from the preset at 90, but only 0.4 from the one at 200, so the third swatch is chosen and
    // there is nothing to offer.
    const Case kCases[] = {
        {168, {}, {true}, false},
        {200, {}, {false}, true},
        {168.5, {}, {true}, false},
        {169, {}, {false}, false},  // exactly 1 from the default: neither chosen nor offered
        {200.4, {90, 200}, {false, false, true}, false},
        {201, {200}, {false, false}, true},  // exactly 1 from a preset: neither chosen nor kept from saving
    };
    for (const Case& c : kCases) {
        const AccentSwatchPlan plan = accentSwatchPlan(c.hue, c.presets);
        // The whole list is compared at once, so a missing, extra or misplaced swatch fails as
        // surely as a wrong selection.
        std::vector<bool> selected;
        for (const auto& entry : plan.entries) selected.push_back(entry.selected);
        EXPECT_EQ(selected, c.selected) << c.hue;
        EXPECT_EQ(plan.offerAdd, c.offerAdd) << c.hue;
    }
}

TEST(PhoneSettingsRules, ARingtoneIsNamedByItsFileCutAfterThirtyCharacters) {
    // No path and an empty path both mean the default ringtone. Forward and backward slashes both
    // end a folder name. In the last two rows 26 + 4 makes 30 characters, shown whole, while 27 +
    // 4 makes 31, cut to the first 27 and three dots.
    const std::pair<std::optional<std::string>, const char*> kCases[] = {
        {std::nullopt, "Default"},
        {std::string(), "Default"},
        {"/home/me/ring.ogg", "ring.ogg"},
        {"C:\\Users\\me\\ring.mp3", "ring.mp3"},
        {"/a/" + std::string(26, 'x') + ".ogg", "xxxxxxxxxxxxxxxxxxxxxxxxxx.ogg"},
        {"/a/" + std::string(27, 'x') + ".ogg", "xxxxxxxxxxxxxxxxxxxxxxxxxxx..."},
    };
    for (const auto& [path, shown] : kCases)
        EXPECT_EQ(shortRingtoneName(path), shown) << path.value_or("none");
}

}  // namespace phone_settings_test
}  // namespace tarvex
