/*
 * Keeps one registry, for the whole process, of raw pointers to the screens. createScreens makes
 * the main window and the sign-in screen, then gives both lambdas that fetch further screens
 * through the registry rather than the screens themselves. Every other accessor goes through made,
 * which creates its screen as a child of the main window the first time it is asked for, and wires
 * in the screens that screen opens, again as lambdas. destroyScreens deletes the main window,
 * which takes its child screens with it, and nulls every pointer.
 */
#include "ui/screens.h"

#include "app/aboutform.h"
#include "app/dialogs.h"
#include "app/loginform.h"
#include "app/settings.h"
#include "screens/account/erepcalldetform.h"
#include "screens/account/erepcallsumform.h"
#include "screens/account/forgotform.h"
#include "screens/account/newownerform.h"
#include "screens/account/ownerform.h"
#include "screens/account/selectreportform.h"
#include "screens/calllog/actionstatusform.h"
#include "screens/calllog/logdetailform.h"
#include "screens/calllog/loglistform.h"
#include "screens/calllog/makegenuineform.h"
#include "screens/calllog/makescammerform.h"
#include "screens/dashboard/menuform.h"
#include "screens/devices/deviceform.h"
#include "screens/rules/makerule.h"
#include "screens/rules/ruleform.h"
#include "screens/rules/rulesform.h"
#include "screens/rules/stdruleform.h"
#include "screens/rules/stdrulesform.h"

#include <QCheckBox>
#include <QLineEdit>

namespace hbs::ui {
using namespace hbs::proto;
using namespace hbs::client;

namespace {

// The screen in `slot`, made first, as a child of the main window, when it is
// not there yet; `link` then hands it the screens it opens.
template <class T, class Link>
T* made(T*& slot, Link link) {
    if (!slot) {
        // Asking the registry for the main window runs createScreens when needed, so any screen
        // can be requested first.
        QWidget* owner = screens().menuForm();
        slot = new T(owner);
        // The slot is filled before link runs, so a link that asks for this same screen gets it
        // back instead of making a second one.
        link(slot);
    }
    return slot;
}

// The rule editor on a rule of a device, modally: "Open it?" of a quick action.
bool openRule(int32_t deviceId, int32_t ruleId) {
    // Uses the one shared rule editor, loaded with the rule before it is shown; a result reset to
    // Rejected means closing without an accept returns false.
    TruleForm* editor = screens().ruleForm();
    editor->loadRuleForm(ruleId, deviceId);
    editor->setResult(0);
    return dialogs().runModal(editor) != QDialog::Rejected;
}

void openLogDetail(int32_t deviceId, int32_t logId) { screens().logDetailForm()->loadLogDetailForm(deviceId, logId); }

}  // namespace

Screens& screens() {
    // Function-local static: made on the first call, then the same object for the rest of the run.
    static Screens s;
    return s;
}

void createScreens() {
    Screens& s = screens();
    // A second call keeps the screens already made.
    if (s.menuForm_) return;
    s.menuForm_ = new TmenuForm();
    s.loginForm_ = new TloginForm(s.menuForm_);

    TmenuForm::Links menu;
    // Capturing s by reference holds for the run because it is the function-local static; each
    // lambda makes its screen only when called.
    menu.login = [&s] { return s.loginForm(); };
    menu.lookup = [&s] { return s.actionStatusForm(); };
    menu.logList = [&s] { return s.logListForm(); };
    menu.devices = [&s] { return s.deviceForm(); };
    menu.rules = [&s] { return s.rulesForm(); };
    menu.account = [&s] { return s.ownerForm(); };
    menu.stdRules = [&s] { return s.stdRulesForm(); };
    menu.about = [&s] { return s.aboutForm(); };
    menu.openLogDetail = openLogDetail;
    menu.openRule = openRule;
    s.menuForm_->setLinks(menu);

    s.loginForm_->setLinkedScreens([&s] { return s.newOwnerForm(); }, [&s] { return s.ForgotForm(); },
                                   [&s] { return s.aboutForm(); });
}

TmenuForm* Screens::menuForm() {
    // Both accessors may start createScreens, which fills the two pointers directly and calls
    // neither accessor, so there is no loop.
    if (!menuForm_) createScreens();
    return menuForm_;
}

TloginForm* Screens::loginForm() {
    if (!loginForm_) createScreens();
    return loginForm_;
}

TnewOwnerForm* Screens::newOwnerForm() {
    return made(newOwnerForm_, [this](TnewOwnerForm* f) {
        // The first callback reads the server field of the sign-in screen; the second puts the
        // given login id into it, clears the password and unchecks saving the password.
        f->setLinks({[this] { return loginForm()->fServer->text(); },
                     [this](const QString& loginId) {
                         TloginForm* login = loginForm();
                         login->fLoginId->setText(loginId);
                         login->fPassword->clear();
                         login->fSavePw->setChecked(false);
                     }});
    });
}

TForgotForm* Screens::ForgotForm() {
    return made(ForgotForm_, [this](TForgotForm* f) {
        f->setLinks({[this] { return loginForm()->fServer->text(); }, [this] { return loginForm()->fLoginId->text(); }});
    });
}

TownerForm* Screens::ownerForm() {
    return made(ownerForm_, [this](TownerForm* f) { f->setReportChooser([this] { return SelectReportForm(); }); });
}

TSelectReportForm* Screens::SelectReportForm() {
    return made(SelectReportForm_, [this](TSelectReportForm* f) {
        f->setReportScreens([this] { return eRepCallDetForm(); }, [this] { return eRepCallSumForm(); });
    });
}

TeRepCallSumForm* Screens::eRepCallSumForm() {
    return made(eRepCallSumForm_, [](TeRepCallSumForm*) {});
}

TeRepCallDetForm* Screens::eRepCallDetForm() {
    return made(eRepCallDetForm_, [](TeRepCallDetForm*) {});
}

TdeviceForm* Screens::deviceForm() {
    return made(deviceForm_, [](TdeviceForm*) {});
}

TrulesForm* Screens::rulesForm() {
    // The rule list edits with the shared rule editor, the same instance openRule and the lookup
    // screen's makeRule use.
    return made(rulesForm_, [this](TrulesForm* f) { f->setEditor([this] { return ruleForm(); }); });
}

TruleForm* Screens::ruleForm() {
    return made(ruleForm_, [](TruleForm*) {});
}

TstdRulesForm* Screens::stdRulesForm() {
    return made(stdRulesForm_, [this](TstdRulesForm* f) { f->setEditor([this] { return stdRuleForm(); }); });
}

TstdRuleForm* Screens::stdRuleForm() {
    return made(stdRuleForm_, [](TstdRuleForm*) {});
}

TlogListForm* Screens::logListForm() {
    return made(logListForm_, [this](TlogListForm* f) {
        TlogListForm::Links log;
        log.lookup = [this] { return actionStatusForm(); };
        log.openLogDetail = openLogDetail;
        log.openRule = openRule;
        f->setLinks(log);
    });
}

TlogDetailForm* Screens::logDetailForm() {
    return made(logDetailForm_,
                [this](TlogDetailForm* f) { f->setLookupScreen([this] { return actionStatusForm(); }); });
}

TaboutForm* Screens::aboutForm() {
    return made(aboutForm_, [](TaboutForm*) {});
}

TactionStatusForm* Screens::actionStatusForm() {
    return made(actionStatusForm_, [this](TactionStatusForm* f) {
        TactionStatusForm::Links lookup;
        lookup.makeScammer = [this] { return makeScammerForm(); };
        lookup.makeGenuine = [this] { return makeGenuineForm(); };
        // Hands the shared rule editor and the looked-up number to actionStatusMakeRule.
        lookup.makeRule = [this](const QString& number) { actionStatusMakeRule(ruleForm(), number); };
        f->setLinks(lookup);
    });
}

TmakeScammerForm* Screens::makeScammerForm() {
    return made(makeScammerForm_, [](TmakeScammerForm*) {});
}

TmakeGenuineForm* Screens::makeGenuineForm() {
    return made(makeGenuineForm_, [](TmakeGenuineForm*) {});
}

void destroyScreens() {
    Screens& s = screens();
    delete s.menuForm_;  // the others are its children
    // A default Screens nulls every pointer, so accessors called after this, or a later
    // createScreens, make fresh screens instead of returning deleted ones.
    s = Screens();
    clearGridWidths();
    setSettingsMainWindow(nullptr);
}

}  // namespace hbs::ui
