// Start-up: the port argument, the fatal error text, the screens, and the
// main window's opening and closing paths.
#include "app/application.h"
#include "app/fatalerror.h"
#include "app/loginform.h"
#include "ui/screens.h"
#include "app/session.h"
#include "app/settings.h"
#include "screens/account/ownerform.h"
#include "screens/calllog/loglistform.h"
#include "screens/dashboard/menuform.h"
#include "app/grid.h"
#include "app_test_util.h"
#include "scripted_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <stdexcept>

using namespace hbs::proto;
using namespace hbs::client;
using namespace hbs::ui;

namespace {

// parsePortArgument returns the text's signed 32-bit value. In these cases text with trailing
// letters, a hex prefix or nothing at all gives 0 instead of an error, while a decimal outside
// int's range throws std::range_error.
TEST(PortArgument, IntegersNonIntegersAndRange) {
    struct Case {
        const char* arg;
        int expected;
    };
    // The lowest int is written as -2147483647 - 1 because the literal 2147483648 does not fit an
    // int, so negating it would give a wider type; the subtraction keeps the expected value an
    // int.
    const Case ok[] = {{"8080", 8080}, {"0", 0},          {"-5", -5},         {"+7", 7},
                       {"abc", 0},     {"12abc", 0},      {"", 0},            {"0x10", 0},
                       {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}};
    // Streaming c.arg names the failing text in the assertion message, since the loop otherwise
    // shows only the values.
    for (const Case& c : ok) EXPECT_EQ(parsePortArgument(c.arg), c.expected) << c.arg;
    // The first two texts are one past each end of int's range; the third also overflows 64 bits,
    // so the range check is expected to hold for long digit strings as well.
    for (const char* bad : {"2147483648", "-2147483649", "99999999999999999999999"})
        EXPECT_THROW(parsePortArgument(bad), std::range_error) << bad;
}

// fatalErrorText builds the head from the class and exception arguments, then adds one "entry
// \r\n" per trace entry, then the fixed tail; the three calls check two entries, none and a cut
// list.
TEST(FatalErrorText, ListsOnlyTheTraceLinesThatExistUpToSeven) {
    // Each head line ends in a space before CR LF; the class name and exception text appear
    // exactly as passed in.
    const QString head =
        "Unrecoverable Error Detected! \r\nClass: EsncLst \r\nException: lstRule errcode: 9 \r\n\r\n";
    const QString tail =
        "\r\nYou may use control+C to copy this text to clipboard. Please \r\n"
        "copy and email this window to support so the error can be corrected.";
    // Two entries: each is followed by a space and CR LF, placed between the head and the tail.
    EXPECT_EQ(fatalErrorText("EsncLst", "lstRule errcode: 9", {"0x1", "0x2"}),
              head + "0x1 \r\n0x2 \r\n" + tail);
    // An empty trace puts the tail directly after the head's blank line.
    EXPECT_EQ(fatalErrorText("EsncLst", "lstRule errcode: 9", {}), head + tail);
    // Nine entries a to i are given, so the cut is visible: h and i must be missing.
    const QStringList nine = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
    // Only a to g, the first seven, appear; the rest are dropped without any marker.
    EXPECT_EQ(fatalErrorText("EsncLst", "lstRule errcode: 9", nine),
              head + "a \r\nb \r\nc \r\nd \r\ne \r\nf \r\ng \r\n" + tail);
}

// Each test gets a new session, a settings path inside its own temporary directory (no file exists
// there yet) and an end-program hook that records the exit code instead of ending the test
// process.
class ScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        resetSession();
        setSettingsFilePath(tmp.filePath("hbsconfig/hbsconfig.cfg"));
        // The hook captures this; TearDown sets it back to an empty function, so a later call
        // cannot reach a fixture that has been destroyed.
        setEndProgram([this](int code) { exitCodes.push_back(code); });
        createScreens();
    }
    void TearDown() override {
        // Destroying the screens comes first, so the top-level check below sees whether any window
        // outlived them.
        destroyScreens();
        setEndProgram({});
        setSettingsFilePath(QString());
        resetSession();
        // Fails when a window made during the test was left without a parent or was not destroyed
        // with the screens.
        EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    }
    // The settings directory starts empty, so the file's existence proves that a save ran.
    bool settingsSaved() const { return QFile::exists(tmp.filePath("hbsconfig/hbsconfig.cfg")); }

    // Runs `action` once the sign-in screen is the active modal window.
    void whenLoginIsUp(std::function<void(TloginForm*)> action) {
        // The timer is a child of the menu form, so destroying the screens also deletes it if the
        // sign-in screen never becomes modal.
        auto* timer = new QTimer(screens().menuForm());
        // Polling is needed because opening the sign-in screen blocks its caller; the action has
        // to run from inside that modal event loop.
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [timer, action] {
            // Ticks before the sign-in screen is the active modal window do nothing, so the action
            // never runs against a screen that is not showing yet.
            if (QApplication::activeModalWidget() != screens().loginForm()) return;
            // Stopping and scheduling deletion before the action makes it run once only, even when
            // the action opens nested dialogs that spin the event loop; deleteLater avoids
            // deleting the timer inside its own timeout.
            timer->stop();
            timer->deleteLater();
            action(screens().loginForm());
        });
        // The timer has to be armed before the caller opens the screen modally, because the caller
        // does not return until the screen closes.
        timer->start();
    }

    QTemporaryDir tmp;
    ScriptedDialogs dialogs;
    // Filled by the end-program hook; each entry is one request to end the program, in order.
    std::vector<int> exitCodes;
};

TEST_F(ScreensTest, StartMakesOnlyTheSignInScreenEachOtherIsMadeOnceWhenFirstOpened) {
    TmenuForm* menu = screens().menuForm();
    // Only direct children are counted, so dialogs owned by other screens do not add to the number
    // of screens made.
    auto madeScreens = [menu] { return menu->findChildren<QDialog*>(QString(), Qt::FindDirectChildrenOnly); };
    EXPECT_EQ(madeScreens(), QList<QDialog*>{screens().loginForm()});

    QList<QDialog*> opened;
    // Every modal run is recorded and answered Rejected at once, so no screen waits for input.
    dialogs.onRunModal = [&opened](QDialog* d) {
        opened << d;
        return int(QDialog::Rejected);
    };
    // The menu's About button and the sign-in screen's About button should both reach one
    // aboutForm object.
    menu->bAboutClick();
    screens().loginForm()->bAboutClick();  // the same screen, from the sign-in screen
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0]->objectName(), "aboutForm");
    EXPECT_EQ(opened[1], opened[0]);
    // The screen is parented to the menu form even when the sign-in screen opens it.
    EXPECT_EQ(opened[0]->parent(), menu);
    // Two screens: the sign-in screen from the start, plus aboutForm made on first use.
    EXPECT_EQ(madeScreens().size(), 2);

    // A screen made later opens the screens linked to it.
    screens().ownerForm()->bReportsClick();
    // Getting ownerForm through screens() makes it; its Reports button then makes and opens
    // SelectReportForm.
    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened[2]->objectName(), "SelectReportForm");
    // Four direct children now: sign-in, about, owner and report selection.
    EXPECT_EQ(madeScreens().size(), 4);
}

TEST_F(ScreensTest, AScreenMadeAfterTheSettingsWereLoadedGetsItsGridWidths) {
    // The file is written before loadSettings and before logListForm exists;
    // screens().logListForm() makes the screen afterwards, and it must still receive the width
    // loaded here.
    writeTextFile(tmp.filePath("hbsconfig/hbsconfig.cfg"), "[logListForm]\nwidth+2=77\n");
    loadSettings();
    const QTableView* grid = screens().logListForm()->fLogRecords;
    // The entry width+2 is expected to set the llPhoneNo column to 77.
    EXPECT_EQ(grid->columnWidth(llPhoneNo), 77);
    EXPECT_EQ(grid->columnWidth(llName), 180);  // a width the section lacks
}

// Each pair is an objectName and the window title that screen must carry.
TEST_F(ScreensTest, EveryScreenExistsOnceWithItsCaption) {
    const std::pair<const char*, const char*> captions[] = {
        {"newOwnerForm", "New Account"},
        {"loginForm", "HBS Login"},
        {"ownerForm", "Account Settings"},
        {"deviceForm", "Device Settings"},
        {"rulesForm", "Rules"},
        {"ruleForm", "Rule Definition"},
        {"stdRulesForm", "Standard Rules"},
        {"stdRuleForm", "Standard Rule Subcription Status"},
        {"logListForm", "Log List"},
        {"logDetailForm", "Log Detail"},
        {"aboutForm", "about"},
        {"makeScammerForm", "Make Scammer"},
        {"actionStatusForm", "411 Information"},
        {"ForgotForm", "Forgot Login"},
        {"makeGenuineForm", "Make Genuine"},
        {"SelectReportForm", "Select Report"},
        {"eRepCallSumForm", "Call Summary Email Report Setup"},
        {"eRepCallDetForm", "Call Detail Email Report Setup"},
    };
    // makeEveryScreen forces every screen that is otherwise made on first use, so all 18 can be
    // looked up by name.
    makeEveryScreen();
    createScreens();  // a second call creates nothing
    TmenuForm* menu = screens().menuForm();
    EXPECT_EQ(menu->windowTitle(), "Hushbar Configuration");
    // Eighteen direct QDialog children, one per table entry, which also shows that the second
    // createScreens added none.
    EXPECT_EQ(menu->findChildren<QDialog*>(QString(), Qt::FindDirectChildrenOnly).size(), 18);
    for (const auto& [name, caption] : captions) {
        // findChild matches by objectName, so the first member of each pair is an object name, not
        // a title.
        auto* d = menu->findChild<QDialog*>(name, Qt::FindDirectChildrenOnly);
        ASSERT_NE(d, nullptr) << name;
        EXPECT_EQ(d->windowTitle(), caption) << name;
    }
    TloginForm* login = screens().loginForm();
    // As the default button, bOk is pressed by Enter in the dialog.
    EXPECT_TRUE(login->bOk->isDefault());
    EXPECT_EQ(login->bForgot->toolTip(),
              "Forgot login Id or Password?\n\nClick on this button to perform a password reset.");
    EXPECT_EQ(login->size(), QSize(640, 400));
    // A fresh session fills the server field with localhost.
    EXPECT_EQ(login->fServer->text(), "localhost");
    // Device settings stay disabled until someone has signed in.
    EXPECT_FALSE(menu->bDSettings->isEnabled());
}

// Closing the sign-in screen with the close box ends the program with code 0, asks nothing and
// saves no settings.
TEST_F(ScreensTest, CancelAtSignInEndsWithZeroWithoutQuestionOrSave) {
    // Both values are set before FormActivate; the last check shows menuLeft becomes x and menuTop
    // becomes y.
    session().menuTop = 50;
    session().menuLeft = 60;
    whenLoginIsUp([](TloginForm* login) { login->close(); });  // the close box
    // FormActivate places the menu form and opens the sign-in screen modally; it returns only
    // after the scheduled close has ended the program through the hook.
    screens().menuForm()->FormActivate();
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_TRUE(dialogs.questions.isEmpty());
    EXPECT_FALSE(settingsSaved());
    EXPECT_FALSE(screens().menuForm()->signedIn());
    // QPoint(60, 50) is (menuLeft, menuTop), applied even though sign-in was cancelled.
    EXPECT_EQ(screens().menuForm()->pos(), QPoint(60, 50));
}

TEST_F(ScreensTest, CancelButtonAsksAndNoKeepsTheSignInScreen) {
    // Answers are used in order: the first Cancel gets No, the second gets Yes.
    dialogs.answers = {false, true};
    bool stillOpenAfterNo = false;
    whenLoginIsUp([&](TloginForm* login) {
        login->fLoginId->setText("typed");
        login->bCancel->click();  // No
        // Read between the two clicks: after No the screen is still showing and the typed login id
        // is kept.
        stillOpenAfterNo = login->isVisible() && login->fLoginId->text() == "typed";
        login->bCancel->click();  // Yes
    });
    screens().menuForm()->FormActivate();
    EXPECT_TRUE(stillOpenAfterNo);
    // One identical question per click; the trailing space belongs to the question text.
    EXPECT_EQ(dialogs.questions,
              QStringList({"Exit Warning|Do you really want to exit? ", "Exit Warning|Do you really want to exit? "}));
    EXPECT_EQ(screens().loginForm()->result(), QDialog::Rejected);
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    // Leaving from the sign-in screen saves nothing, whatever the answer.
    EXPECT_FALSE(settingsSaved());
}

TEST_F(ScreensTest, MainWindowCloseAsksThenSavesAndEnds) {
    TmenuForm* menu = screens().menuForm();
    // The exit question is answered No, so closing the menu form is refused.
    dialogs.answers = {false};
    // close() returns false because the close was ignored; no save and no exit follow.
    EXPECT_FALSE(menu->close());
    EXPECT_FALSE(settingsSaved());
    EXPECT_TRUE(exitCodes.empty());

    // move(70, 80) sets x to 70 and y to 80; after the save and reload they come back as menuLeft
    // 70 and menuTop 80.
    menu->move(70, 80);
    dialogs.answers = {true};
    EXPECT_TRUE(menu->close());
    // Both close attempts asked once each, so the question count is 2.
    EXPECT_EQ(dialogs.questions.size(), 2);
    EXPECT_TRUE(settingsSaved());
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    // The session is cleared before loading, so the position can only come from the saved file.
    resetSession();
    loadSettings();
    EXPECT_EQ(session().menuTop, 80);
    EXPECT_EQ(session().menuLeft, 70);
}

// Without a device, Log and Rules each show a warning, while Go shows a message whose text is
// prefixed by an empty title.
TEST_F(ScreensTest, DeviceCheckOfTheActionButtons) {
    TmenuForm* menu = screens().menuForm();
    menu->bLogClick();
    menu->bRulesClick();
    menu->bGoClick();
    EXPECT_EQ(dialogs.warnings, QStringList({"Must add a device first.", "Must add a device first."}));
    EXPECT_EQ(dialogs.messages, QStringList({"|Must add a device first."}));
}

}  // namespace
