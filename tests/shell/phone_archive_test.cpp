// The phone layout's Archive tab and its pages in the running application over the core's test
// build, at 420 x 800: the stored direct conversations with their search and hidden group, a
// channel by its server, each opened on its own page with the phone toolbar; a held message's
// actions sheet (copy, save, proof); an archive exported, loaded, verified and opened, an entry
// taken off the list and a tampered one opened under its warning; and a server's vault section with its
// actions.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

#include "bridge/api/archive.h"
#include "bridge/api/crdt.h"
#include "bridge/api/network.h"
#include "on_screen.h"
#include "qstring_printer.h"
#include "testing_core.h"
#include "running_shell.h"
#include "shell/shell_binding.h"
#include "ui/archive/archive_file_dialogs.h"
#include "ui/archive/archive_message_list.h"
#include "ui/archive/archive_rows.h"
#include "ui/archive/message_proof_dialog.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"
#include "ui/phone/archive/mobile_archive_lists.h"
#include "ui/phone/archive/mobile_archive_message_actions.h"
#include "ui/phone/archive/mobile_archive_tab.h"
#include "ui/phone/archive/mobile_archive_viewer.h"
#include "ui/phone/archive/mobile_imported_archives.h"
#include "ui/phone/archive/mobile_vault_files.h"
#include "ui/phone/mobile_nav_bar.h"
#include "ui/phone/mobile_route.h"
#include "ui/phone/mobile_shell.h"
#include "ui/phone/phone_parts.h"
#include "ui/phone/phone_sheet.h"
#include "ui/phone/archive/phone_archive_pills.h"
#include "theme/tarvex_theme.h"

namespace tarvex {
namespace phone_archive_test {

using testing::awaitTask;
using testing::RunningShell;
using testing::waitUntil;
using testing_support::shownOnScreen;

constexpr char kPeer[] = "peer-b";

// The core's test build takes a peer's payload as the node would.
const auto* const kTestingCore = ::testing::AddGlobalTestEnvironment(new testing::TestingCoreLibrary);

template <typename T>
T* shownChild(QWidget* root, const QString& name = {}) {
    for (T* child : root->findChildren<T*>(name))
        if (child->isVisible()) return child;
    return nullptr;
}

// With TARVEX_PHONE_SCREENSHOTS naming a folder, the window as it stands is saved there as
// `name`.png (the README's pictures of the phone layout).
void savePicture(QWidget& window, const QString& name) {
    const QString folder = qEnvironmentVariable("TARVEX_PHONE_SCREENSHOTS");
    if (folder.isEmpty()) return;
    // Only for the pictures: the fades and slides end first.
    QTest::qWait(800);
    window.grab().save(QDir(folder).filePath(name + ".png"));
}

void tap(QWidget* widget) {
    ASSERT_TRUE(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// A held press as a mouse gives it: the secondary click (at the widget's centre by default).
void hold(QWidget* widget, std::optional<QPoint> at = std::nullopt) {
    ASSERT_TRUE(widget);
    const QPoint point = at.value_or(widget->rect().center());
    QContextMenuEvent event(QContextMenuEvent::Mouse, point, widget->mapToGlobal(point));
    QApplication::sendEvent(widget, &event);
}

QString toastText() {
    QWidget* toast = TarvexToast::current();
    return toast ? toast->accessibleName() : QString();
}

int rowOf(ArchiveMessageList* list, const QString& text) {
    for (int i = 0; i < list->rowCount(); ++i)
        if (list->contentFor(i).text == text) return i;
    return -1;
}

// The header and rows of a message's sheet enter one after another: each within its own window of
// the 400 ms (the header 0 to 200 ms, the first row 60 to 260, the third 180 to 380).
TEST(PhoneArchiveSheet, TheHeaderAndRowsEnterOneAfterAnother) {
    const struct {
        int position;
        int ms;
        double opacity;
    } kCases[] = {{0, 0, 0.0},   {0, 200, 1.0}, {1, 60, 0.0},  {1, 260, 1.0},
                  {3, 180, 0.0}, {3, 380, 1.0}, {9, 240, 0.0}, {9, 400, 1.0}};
    for (const auto& c : kCases)
        EXPECT_NEAR(archiveActionsStagger(c.position, c.ms / double(kArchiveActionsEntranceMs)), c.opacity,
                    1e-9)
            << c.position << " at " << c.ms;
    EXPECT_GT(archiveActionsStagger(1, 0.3), archiveActionsStagger(2, 0.3));
}

// An entering line is drawn transparent and 6 % of its height below its place at first, half
// strength and half that far on the way, and as itself once in place.
TEST(PhoneArchiveSheet, AnEnteringLineFadesInAndRisesIntoPlace) {
    QWidget holder;
    holder.resize(100, 130);
    holder.setAutoFillBackground(true);
    QPalette white = holder.palette();
    white.setColor(QPalette::Window, Qt::white);
    holder.setPalette(white);
    auto* line = new QWidget(&holder);
    line->setGeometry(0, 10, 100, 100);
    line->setAutoFillBackground(true);
    QPalette black = line->palette();
    black.setColor(QPalette::Window, Qt::black);
    line->setPalette(black);
    auto* entrance = new SheetEntranceEffect(line);
    line->setGraphicsEffect(entrance);
    const struct {
        double progress;
        double rise;
        int topGrey;     // the line's first row
        int middleGrey;  // the middle of the line
    } kCases[] = {{0.0, 6.0, 255, 255}, {0.5, 3.0, 255, 128}, {1.0, 0.0, 0, 0}};
    for (const auto& c : kCases) {
        entrance->setProgress(c.progress);
        EXPECT_NEAR(entrance->rise(), c.rise, 1e-9) << c.progress;
        const QImage drawn = holder.grab().toImage();
        EXPECT_NEAR(qGray(drawn.pixel(50, 11)), c.topGrey, 2) << c.progress;
        EXPECT_NEAR(qGray(drawn.pixel(50, 60)), c.middleGrey, 2) << c.progress;
    }
}

class PhoneArchive : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::useDataDir(home.filePath("a"));
        ownId = QString::fromStdString(awaitTask(api::loadOrCreateIdentity()).peerId);
        shell = std::make_unique<RunningShell>(testing::loopbackHost());
        ASSERT_TRUE(shell->settledPastThePhrase());
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        ASSERT_TRUE(testing::deliverToTestingCore(
            kPeer, "dm", R"({"id":"p1","text":"hello from b","ts":)" + std::to_string(now - 60000) + "}"));
        awaitTask(api::sendMessage(kPeer, "my answer", std::string(32, 'a'), std::nullopt, std::nullopt));
        shell->window.setMinimumSize(360, 500);
        shell->window.resize(420, 800);
        // The shown tab outlives the shells of the earlier cases.
        mobileTabProvider().set(0);
        ASSERT_TRUE(waitUntil([&] { return shell->app->shell()->showsPhoneShell(); }));
        phone = qobject_cast<MobileShell*>(shell->app->shell()->phoneShell());
        ASSERT_TRUE(phone);
        tap(phone->navBar()->tab(2));
        ASSERT_TRUE(
            waitUntil([&] { return (tab = shownChild<MobileArchiveTab>(phone->tab(2))) != nullptr; }));
    }
    void TearDown() override {
        mobileTabProvider().set(0);
        shell.reset();
        testing::stopNodeQuietly();
    }
    ArchiveArea& area() { return shell->state.archiveArea(); }
    template <typename T>
    T* topPage() {
        return qobject_cast<T*>(phone->navigator()->top());
    }
    // The page on top once it stands in place.
    template <typename T>
    T* pageInPlace() {
        T* page = nullptr;
        return waitUntil([&] { return (page = topPage<T>()) && page->geometry() == phone->rect(); })
                   ? page
                   : nullptr;
    }
    // Back, until the page has gone.
    bool leave(QWidget* page) {
        QPointer<QWidget> shown(page);
        tap(page->findChild<QWidget*>("archiveBack"));
        return waitUntil([&] { return !shown; });
    }
    PhoneSheet* sheetNamed(const QString& name) { return shell->window.findChild<PhoneSheet*>(name); }
    MobileArchiveViewerRoute* openOwnConversation() {
        QWidget* row = nullptr;
        if (!waitUntil(
                [&] { return (row = shownChild<QWidget>(tab, "archiveDm:" + QString(kPeer))) != nullptr; },
                30000))
            return nullptr;
        tap(row);
        MobileArchiveViewerRoute* page = pageInPlace<MobileArchiveViewerRoute>();
        if (!page ||
            !waitUntil([&] { return page->messageList() && page->messageList()->rowCount() == 2; }, 30000))
            return nullptr;
        return page;
    }

    QTemporaryDir home;
    QString ownId;
    std::unique_ptr<RunningShell> shell;
    MobileShell* phone = nullptr;
    MobileArchiveTab* tab = nullptr;
};

TEST_F(PhoneArchive, TheDirectListSearchesHidesAndOpensAConversationOnItsOwnPage) {
    QWidget* row = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (row = shownChild<QWidget>(tab, "archiveDm:" + QString(kPeer))) != nullptr; }, 30000));
    EXPECT_TRUE(shownOnScreen(row)) << shownOnScreen(row).message();
    EXPECT_GT(row->width(), tab->width() * 3 / 4);
    for (const char* name :
         {"pillMyData", "pillImported", "tabDms", "tabChannels", "tabVault", "archiveListSearch"})
        EXPECT_TRUE(shownOnScreen(tab->findChild<QWidget*>(name))) << name;
    EXPECT_TRUE(shownOnScreen(row->findChild<QWidget*>("archiveCount")));
    savePicture(shell->window, "phone-archive");

    // The chosen sub-tab is filled with the accent, its label on it; the chosen inner tab is
    // tinted and outlined with it, its label in it; the others stand on the page.
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    auto pill = [&](const char* name) { return tab->findChild<PhoneArchivePill*>(name); };
    auto edgeOf = [](QWidget* w) {
        const QImage drawn = w->grab().toImage();
        return drawn.pixelColor(6, drawn.height() / 2);
    };
    ASSERT_TRUE(waitUntil([&] { return pill("pillMyData")->currentFill() == theme.accent; }));
    EXPECT_EQ(pill("pillMyData")->textColor(), theme.onAccent);
    EXPECT_EQ(pill("pillMyData")->labelFont().weight(), QFont::DemiBold);
    EXPECT_EQ(edgeOf(pill("pillMyData")), theme.accent);
    EXPECT_EQ(pill("pillImported")->currentFill(), theme.surface);
    EXPECT_EQ(pill("pillImported")->textColor(), theme.textSecondary);
    ASSERT_TRUE(waitUntil([&] { return pill("tabDms")->currentFill() == withAlpha(theme.accent, 0.15); }));
    EXPECT_EQ(pill("tabDms")->currentBorder(), withAlpha(theme.accent, 0.3));
    EXPECT_EQ(pill("tabDms")->textColor(), theme.accent);
    EXPECT_EQ(pill("tabChannels")->currentFill().alpha(), 0);
    EXPECT_EQ(pill("tabChannels")->currentBorder(), theme.border);
    EXPECT_EQ(pill("tabChannels")->textColor(), theme.textSecondary);

    // The search is the shared query; one that matches nothing says so.
    auto* search = tab->findChild<TarvexTextField*>("archiveListSearch");
    search->setText("zzz");
    ASSERT_TRUE(waitUntil([&] { return shownChild<QWidget>(tab, "archiveEmpty") != nullptr; }));
    EXPECT_EQ(shownChild<QLabel>(tab, "archiveEmptyText")->text(), "No matches");
    EXPECT_EQ(area().archiveSearchProvider().state(), "zzz");
    search->setText(QString());

    // Hidden, the conversation waits under the "Hidden" header, which opens and closes the group.
    ASSERT_TRUE(waitUntil(
        [&] { return (row = shownChild<QWidget>(tab, "archiveDm:" + QString(kPeer))) != nullptr; }));
    // Hide shows the eye struck through; once hidden, Show the open eye.
    ASSERT_TRUE(row->findChild<QWidget*>("archiveDmToggle")->findChild<KitIconView*>());
    EXPECT_EQ(row->findChild<QWidget*>("archiveDmToggle")->findChild<KitIconView*>()->icon(),
              KitIcon::eyeOff);
    tap(row->findChild<QWidget*>("archiveDmToggle"));
    QWidget* header = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (header = shownChild<QWidget>(tab, "archiveHiddenHeader")) != nullptr; }));
    EXPECT_TRUE(area().hiddenArchiveDmsProvider().isHidden(kPeer));
    EXPECT_FALSE(shownChild<QWidget>(tab, "archiveDm:" + QString(kPeer)));
    EXPECT_EQ(header->findChild<QLabel*>("archiveCount")->text(), "1");
    tap(header);
    ASSERT_TRUE(waitUntil(
        [&] { return (row = shownChild<QWidget>(tab, "archiveDm:" + QString(kPeer))) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return row->height() > 0 && shownOnScreen(row); }));
    EXPECT_EQ(row->findChild<QWidget*>("archiveDmToggle")->findChild<KitIconView*>()->icon(), KitIcon::eye);
    // Made anew after the other sub-tab was shown, the group starts closed.
    tap(tab->findChild<QWidget*>("pillImported"));
    ASSERT_TRUE(waitUntil([&] { return shownChild<MobileImportedArchivesView>(tab) != nullptr; }));
    tap(tab->findChild<QWidget*>("pillMyData"));
    ASSERT_TRUE(
        waitUntil([&] { return (header = shownChild<QWidget>(tab, "archiveHiddenHeader")) != nullptr; }));
    EXPECT_FALSE(shownChild<QWidget>(tab, "archiveDm:" + QString(kPeer)));
    tap(header);
    ASSERT_TRUE(waitUntil(
        [&] { return (row = shownChild<QWidget>(tab, "archiveDm:" + QString(kPeer))) != nullptr; }));
    // The held row's sheet shows it again.
    hold(row);
    PhoneSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = sheetNamed("archiveDmSheet")) != nullptr; }));
    EXPECT_EQ(sheet->actionLabels(), (QStringList{"Export Archive", "Unhide"}));
    tap(sheet->action("Unhide"));
    ASSERT_TRUE(waitUntil([&] { return !area().hiddenArchiveDmsProvider().isHidden(kPeer); }));

    // A tap opens the conversation's page, chosen while it is open.
    MobileArchiveViewerRoute* page = openOwnConversation();
    ASSERT_TRUE(page);
    EXPECT_EQ(area().archiveSelectedDmProvider().state(), std::optional<QString>(kPeer));
    for (const char* name : {"archiveBack", "archiveTitle", "archiveSearchToggle", "archiveExport",
                             "archiveJumpToDate", "archiveReadOnly"})
        EXPECT_TRUE(shownOnScreen(page->findChild<QWidget*>(name))) << name;
    // A direct conversation has no sender filter, and the list no bar of its own.
    EXPECT_FALSE(page->findChild<QWidget*>("archiveFilter"));
    EXPECT_TRUE(shownOnScreen(page->messageList()));
    const QRect bubble =
        page->messageList()->rows()->bubbleRect(page->messageList()->view()->model()->index(0, 0));
    QTest::mouseMove(page->messageList()->view()->viewport(), bubble.center());
    EXPECT_FALSE(page->messageList()->actionBar());

    // The day picker fits the phone's window.
    tap(page->findChild<QWidget*>("archiveJumpToDate"));
    QWidget* calendar = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (calendar = shownChild<QWidget>(&shell->window, "archiveDatePicker")) != nullptr; }));
    EXPECT_TRUE(shownOnScreen(calendar)) << shownOnScreen(calendar).message();
    shell->closeDialogs();

    // The search row opens under the toolbar and finds the answer.
    tap(page->findChild<QWidget*>("archiveSearchToggle"));
    TarvexTextField* field = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (field = shownChild<TarvexTextField>(page, "archiveSearchField")) != nullptr; }));
    EXPECT_TRUE(shownOnScreen(field));
    field->setText("answer");
    savePicture(shell->window, "phone-archive-viewer");
    ASSERT_TRUE(waitUntil([&] { return page->messageList()->matches().size() == 1; }));
    EXPECT_EQ(page->messageList()->matches()[0], rowOf(page->messageList(), "my answer"));

    // Back leaves the page, clears the choice and closes the search for the next page.
    ASSERT_TRUE(leave(page));
    EXPECT_FALSE(area().archiveSelectedDmProvider().state().has_value());
    EXPECT_FALSE(area().archiveMessageSearchOpenProvider().state());
    EXPECT_TRUE(area().archiveMessageSearchQueryProvider().state().isEmpty());
}

TEST_F(PhoneArchive, AHeldMessageOffersItsActionsAndEachRunsOnThePage) {
    MobileArchiveViewerRoute* page = openOwnConversation();
    ASSERT_TRUE(page);
    ArchiveMessageList* list = page->messageList();
    const int theirs = rowOf(list, "hello from b");
    ASSERT_GE(theirs, 0);
    const QModelIndex index = list->view()->model()->index(theirs, 0);
    const QPoint at = list->rows()->bubbleRect(index).center();
    // A press held in place opens the sheet.
    QTest::mousePress(list->view()->viewport(), Qt::LeftButton, {}, at);
    PhoneSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = sheetNamed("archiveMessageActions")) != nullptr; }));
    QTest::mouseRelease(list->view()->viewport(), Qt::LeftButton, {}, at);
    // A text message without a file: copy and the proof.
    EXPECT_EQ(sheet->actionLabels(), (QStringList{"Copy Text", "Message Info"}));
    auto* sender = sheet->findChild<QLabel*>("archiveActionsSender");
    ASSERT_TRUE(waitUntil([&] { return shownOnScreen(sender); }));
    EXPECT_EQ(sender->text(), shell->state.peerDirectory().displayNameFor(kPeer));
    EXPECT_TRUE(shownOnScreen(sheet->findChild<QLabel*>("archiveActionsTime")));
    EXPECT_EQ(sheet->findChild<QLabel*>("archiveActionsPreview")->text(), "hello from b");
    // The header and the rows have risen into place.
    QList<QWidget*> entering = {sheet->findChild<QWidget*>("archiveActionsHeader")->parentWidget(),
                                sheet->action("Copy Text"), sheet->action("Message Info")};
    for (QWidget* item : entering) {
        auto* entrance = dynamic_cast<SheetEntranceEffect*>(item->graphicsEffect());
        ASSERT_TRUE(entrance) << item->objectName().toStdString();
        EXPECT_TRUE(waitUntil([&] { return entrance->progress() == 1.0 && entrance->rise() == 0.0; }));
    }
    savePicture(shell->window, "phone-archive-actions");
    tap(sheet->action("Copy Text"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "hello from b");
    ASSERT_TRUE(waitUntil([&] { return toastText() == "Copied to clipboard"; }));

    // "Message Info" closes the sheet, then shows the message's proof as the core checks it.
    hold(list->view()->viewport(), at);
    ASSERT_TRUE(waitUntil([&] { return (sheet = sheetNamed("archiveMessageActions")) != nullptr; }));
    QPointer<PhoneSheet> first(sheet);
    ASSERT_TRUE(sheet->action("Message Info"));
    tap(sheet->action("Message Info"));
    MessageProofContent* proof = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (proof = shownChild<MessageProofContent>(&shell->window)) != nullptr; }));
    EXPECT_TRUE(!first || !first->isVisible());
    EXPECT_TRUE(shownOnScreen(proof)) << shownOnScreen(proof).message();
}

TEST_F(PhoneArchive, TheSenderSheetSearchesTheSendersAndAChoiceFiltersAfresh) {
    ArchiveToolbarInputs inputs;
    inputs.senders = {QString(kPeer), ownId};
    inputs.senderNames = {{QString(kPeer), "Bea"}, {ownId, "Me"}};
    bindSearchAndFilter(inputs, shell->state);
    area().archiveMessageSearchQueryProvider().set("left over");
    PhoneSheet* sheet = showArchiveFilterSheet(tab, inputs);
    ASSERT_TRUE(sheet);
    QWidget* all = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (all = shownChild<QWidget>(sheet, "archiveSenderAll")) && shownOnScreen(all); }));
    EXPECT_TRUE(shownOnScreen(sheet->findChild<QWidget*>("archiveSenderSearch")));
    EXPECT_TRUE(shownChild<QWidget>(sheet, "archiveSender:" + ownId));
    // The rows take at most 40 % of the window.
    EXPECT_LE(sheet->findChild<QWidget*>("archiveSenderList")->height(), shell->window.height() * 2 / 5);
    sheet->findChild<TarvexTextField*>("archiveSenderSearch")->setText("BE");
    QWidget* bea = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        bea = shownChild<QWidget>(sheet, "archiveSender:" + QString(kPeer));
        return bea && !shownChild<QWidget>(sheet, "archiveSender:" + ownId);
    }));
    QPointer<PhoneSheet> open(sheet);
    tap(bea);
    EXPECT_EQ(area().archiveFilterSenderProvider().state(), std::optional<QString>(kPeer));
    EXPECT_TRUE(area().archiveMessageSearchQueryProvider().state().isEmpty());
    EXPECT_TRUE(!open || !open->isVisible() || open->objectName().isEmpty());
}

TEST_F(PhoneArchive, AnExportedArchiveLoadsVerifiedOpensAndATamperedOneOpensUnderItsWarning) {
    const QString path = home.filePath("b.tarvex-archive");
    awaitTask(api::exportDmArchive(kPeer, path.toStdString(), "full"));
    QFile original(path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    QByteArray bytes = original.readAll();
    ASSERT_TRUE(bytes.contains("my answer"));
    bytes.replace("my answer", "an answer never given");
    const QString tamperedPath = home.filePath("tampered.tarvex-archive");
    QFile tampered(tamperedPath);
    ASSERT_TRUE(tampered.open(QIODevice::WriteOnly));
    tampered.write(bytes);
    tampered.close();

    tap(tab->findChild<QWidget*>("pillImported"));
    MobileImportedArchivesView* view = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (view = shownChild<MobileImportedArchivesView>(tab)) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return shownChild<QWidget>(view, "archiveEmpty") != nullptr; }));
    auto* load = view->findChild<TarvexButton*>("loadArchive");
    EXPECT_TRUE(shownOnScreen(load));
    QString picked = path;
    ArchiveFileDialogs::open() = [&](QWidget*, const QString&, const QString&, const QString&) {
        return picked;
    };
    tap(load);
    QWidget* card = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (card = shownChild<QWidget>(view, "archiveEntry")) != nullptr; }, 30000));
    ASSERT_TRUE(waitUntil(
        [&] {
            auto* status = card->findChild<QWidget*>("archiveEntryStatus");
            return status && status->accessibleName() == "Verified";
        },
        30000));
    EXPECT_EQ(toastText(), "Archive loaded");
    // The card's lines show once the layout has shown what was added to it.
    for (const char* line : {"archiveEntryCount", "archiveEntryDate"}) {
        EXPECT_TRUE(waitUntil([&] { return bool(shownOnScreen(card->findChild<QLabel*>(line))); }))
            << shownOnScreen(card->findChild<QLabel*>(line)).message();
    }
    EXPECT_EQ(card->findChild<QLabel*>("archiveEntryCount")->text(), "2 msgs");

    // The card opens the file's page: the banner says who signed it.
    ASSERT_TRUE(waitUntil([&] { return (card = shownChild<QWidget>(view, "archiveEntry")) != nullptr; }));
    tap(card);
    MobileImportedArchiveViewerRoute* page = pageInPlace<MobileImportedArchiveViewerRoute>();
    ASSERT_TRUE(page);
    ASSERT_TRUE(
        waitUntil([&] { return page->messageList() && page->messageList()->rowCount() == 2; }, 30000));
    EXPECT_EQ(area().selectedImportedArchiveProvider().state(),
              std::optional<QString>(QFileInfo(path).absoluteFilePath()));
    auto* signature = page->findChild<QLabel*>("bannerSignature");
    ASSERT_TRUE(signature);
    EXPECT_TRUE(shownOnScreen(signature)) << shownOnScreen(signature).message();
    EXPECT_TRUE(signature->text().contains("Signed by")) << signature->text().toStdString();
    EXPECT_FALSE(page->findChild<QWidget*>("archiveExport"));
    EXPECT_TRUE(shownOnScreen(page->findChild<QWidget*>("archiveSearchToggle")));
    savePicture(shell->window, "phone-archive-imported");
    ASSERT_TRUE(leave(page));
    EXPECT_FALSE(area().selectedImportedArchiveProvider().state().has_value());

    // A held card is taken off the list; the file stays.
    hold(card);
    PhoneSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = sheetNamed("archiveRemoveSheet")) != nullptr; }));
    tap(sheet->action("Remove from List"));
    ASSERT_TRUE(waitUntil([&] { return shownChild<QWidget>(view, "archiveEmpty") != nullptr; }));
    EXPECT_TRUE(QFile::exists(path));

    // The tampered file is listed as such and its page opens under the warning.
    picked = tamperedPath;
    tap(load);
    ASSERT_TRUE(waitUntil(
        [&] {
            card = shownChild<QWidget>(view, "archiveEntry");
            auto* status = card ? card->findChild<QWidget*>("archiveEntryStatus") : nullptr;
            // Its rewritten message fails its own check too, which the card's mark says first.
            return status && status->accessibleName() == "Some messages failed verification";
        },
        30000));
    EXPECT_EQ(toastText(), "Archive loaded");
    tap(card);
    page = pageInPlace<MobileImportedArchiveViewerRoute>();
    ASSERT_TRUE(page);
    ASSERT_TRUE(
        waitUntil([&] { return page->messageList() && page->messageList()->rowCount() == 2; }, 30000));
    signature = page->findChild<QLabel*>("bannerSignature");
    ASSERT_TRUE(signature);
    EXPECT_TRUE(shownOnScreen(signature)) << shownOnScreen(signature).message();
    EXPECT_TRUE(signature->text().contains("Signature invalid: may be tampered"))
        << signature->text().toStdString();
    EXPECT_FALSE(page->findChild<QWidget*>("archiveExport"));
    ASSERT_TRUE(leave(page));
}

TEST_F(PhoneArchive, AChannelIsListedUnderItsServerAndTheVaultShowsTheServersFiles) {
    awaitTask(shell->app->binding()->createServer("Harbour"));
    ASSERT_TRUE(waitUntil([&] { return shell->sidebar().server && !shell->sidebar().channels.isEmpty(); }));
    const QString serverId = shell->sidebar().server->serverId;
    const QString channelId = shell->sidebar().channels[0].channelId;
    const QString channelName = shell->sidebar().channels[0].name;
    awaitTask(api::sendChannelMessage(serverId.toStdString(), channelId.toStdString(), "to the channel",
                                      std::string(32, 'c'), std::nullopt, std::nullopt));
    // The lists are read afresh as the tab is entered.
    tap(phone->navBar()->tab(0));
    tap(phone->navBar()->tab(2));
    ASSERT_TRUE(waitUntil([&] { return (tab = shownChild<MobileArchiveTab>(phone->tab(2))) != nullptr; }));
    tap(tab->findChild<QWidget*>("tabChannels"));
    QWidget* row = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            return (row = shownChild<QWidget>(tab, "archiveChannel:" + serverId + ":" + channelId)) !=
                   nullptr;
        },
        30000));
    EXPECT_TRUE(shownOnScreen(row));
    QWidget* header = shownChild<QWidget>(tab, "archiveServer:" + serverId);
    ASSERT_TRUE(header);
    EXPECT_TRUE(shownOnScreen(header->findChild<QWidget*>("exportServer_" + serverId)));
    hold(header);
    PhoneSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = sheetNamed("archiveServerSheet")) != nullptr; }));
    EXPECT_EQ(sheet->actionLabels(), QStringList{"Export All Channels"});
    sheet->dismiss();

    tap(row);
    MobileArchiveViewerRoute* page = pageInPlace<MobileArchiveViewerRoute>();
    ASSERT_TRUE(page);
    ASSERT_TRUE(
        waitUntil([&] { return page->messageList() && page->messageList()->rowCount() == 1; }, 30000));
    EXPECT_EQ(page->findChild<QLabel*>("archiveTitle")->text(), channelName);
    auto* subtitle = page->findChild<QLabel*>("archiveSubtitle");
    ASSERT_TRUE(subtitle);
    EXPECT_EQ(subtitle->text(), "in Harbour");
    EXPECT_TRUE(shownOnScreen(subtitle));
    // One sender: nothing to filter by.
    EXPECT_FALSE(page->findChild<QWidget*>("archiveFilter"));
    // The system's back key leaves the page too.
    QPointer<QWidget> shownPage(page);
    QTest::keyClick(page, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !shownPage; }));
    EXPECT_FALSE(area().archiveSelectedChannelProvider().state().has_value());

    // A file in the server's vault: the section opens with it, its shards all at hand.
    const QString upload = home.filePath("clip.mp4");
    QFile clip(upload);
    ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
    clip.write(QByteArray(300000, 'v'));
    clip.close();
    const QString contentId = testing::uploadToVault(*shell, serverId, channelId, upload);
    ASSERT_FALSE(contentId.isEmpty());
    tap(tab->findChild<QWidget*>("tabVault"));
    EXPECT_FALSE(shownChild<QWidget>(tab, "archiveListSearch"));
    MobileVaultSection* section = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (section = shownChild<MobileVaultSection>(tab)) != nullptr; }));
    QWidget* file = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (file = shownChild<QWidget>(section, "vaultFile")) != nullptr; }, 30000));
    EXPECT_TRUE(section->isExpanded());
    EXPECT_TRUE(shownOnScreen(file)) << shownOnScreen(file).message();
    EXPECT_EQ(file->findChild<QLabel*>("vaultFileName")->text(), "clip.mp4");
    EXPECT_TRUE(shownOnScreen(file->findChild<QLabel*>("vaultFileSize")));
    auto* shards = file->findChild<QLabel*>("vaultShards");
    EXPECT_TRUE(shownOnScreen(shards));
    // The core's own count of the file's shards.
    const auto files = awaitTask(api::getVaultFileStatuses(serverId.toStdString()));
    ASSERT_EQ(files.size(), 1u);
    for (const auto& f : files)
        EXPECT_EQ(shards->text(), QStringLiteral("%1/%2").arg(f.availableShards).arg(f.totalShards));
    EXPECT_TRUE(shownOnScreen(shownChild<QWidget>(tab, "vaultJoinPool")));
    // The held header offers the server's shard and pool actions.
    hold(section->findChild<QWidget*>("vaultHeader"));
    ASSERT_TRUE(waitUntil([&] { return (sheet = sheetNamed("vaultActionsSheet")) != nullptr; }));
    EXPECT_EQ(sheet->actionLabels(), (QStringList{"Export Shards", "Import Shards", "Start Recovery Pool"}));
    // "Export Shards" asks where to write the bundle; the uploader keeps its file whole and holds
    // none of its shards, which the core says, and the dialog stays for another try.
    const QString exported = home.filePath("exported.tarvex-shards");
    ArchiveFileDialogs::save() = [&](QWidget*, const QString&, const QString&, const QString&) {
        return exported;
    };
    tap(sheet->action("Export Shards"));
    TarvexButton* save = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        save = shell->window.findChild<TarvexButton*>("exportShards");
        return save && shownOnScreen(save);
    }));
    tap(save);
    ASSERT_TRUE(waitUntil(
        [&] {
            return toastText() == "Export failed: this device holds no shards of the server's vault files";
        },
        30000))
        << toastText().toStdString();
    EXPECT_TRUE(waitUntil([&] { return save->label() == "Export" && shownOnScreen(save); }));
    EXPECT_FALSE(QFile::exists(exported));
    shell->closeDialogs();
    // "Import Shards" from the sheet: a bundle that cannot be read leaves the picker on screen
    // with the core's reason.
    const QString bundle = home.filePath("harbour.tarvex-shards");
    QFile earlier(bundle);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write(
        R"({"format": "tarvex-shards", "version": 1, "server": "s", "manifests": [], "shards": []})");
    earlier.close();
    ArchiveFileDialogs::open() = [&](QWidget*, const QString&, const QString&, const QString&) {
        return bundle;
    };
    hold(section->findChild<QWidget*>("vaultHeader"));
    ASSERT_TRUE(waitUntil([&] { return (sheet = sheetNamed("vaultActionsSheet")) != nullptr; }));
    tap(sheet->action("Import Shards"));
    TarvexButton* pick = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (pick = shell->window.findChild<TarvexButton*>("importShards")) != nullptr; }));
    tap(pick);
    ASSERT_TRUE(waitUntil(
        [&] {
            return toastText() ==
                   "Import failed: this shard bundle is of an earlier kind, which holds no vault shards";
        },
        30000))
        << toastText().toStdString();
    ASSERT_TRUE(waitUntil([&] { return pick->label() == "Select File"; }));
    EXPECT_TRUE(shownOnScreen(pick)) << shownOnScreen(pick).message();
    shell->closeDialogs();
    // A tap closes the section.
    tap(section->findChild<QWidget*>("vaultHeader"));
    ASSERT_TRUE(
        waitUntil([&] { return !section->isExpanded() && !shownChild<QWidget>(section, "vaultFile"); }));
}

}  // namespace phone_archive_test
}  // namespace tarvex
