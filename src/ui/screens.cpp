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

// Hands each screen the screens it opens.
void wireScreens(Screens& s) {
    s.loginForm->setLinkedScreens(s.newOwnerForm, s.ForgotForm, s.aboutForm);
    TloginForm* login = s.loginForm;
    auto loginServer = [login] { return login->fServer->text(); };
    s.newOwnerForm->setLinks({loginServer, [login](const QString& loginId) {
                                  login->fLoginId->setText(loginId);
                                  login->fPassword->clear();
                                  login->fSavePw->setChecked(false);
                              }});
    s.ForgotForm->setLinks({loginServer, [login] { return login->fLoginId->text(); }});
    s.ownerForm->setReportChooser(s.SelectReportForm);
    s.SelectReportForm->setReportScreens(s.eRepCallDetForm, s.eRepCallSumForm);
    TlogDetailForm* detail = s.logDetailForm;
    detail->setLookupScreen(s.actionStatusForm);
    auto openLogDetail = [detail](int32_t deviceId, int32_t logId) { detail->loadLogDetailForm(deviceId, logId); };
    TruleForm* editor = s.ruleForm;
    auto openRule = [editor](int32_t deviceId, int32_t ruleId) {
        editor->loadRuleForm(ruleId, deviceId);
        editor->setResult(0);
        return dialogs().runModal(editor) != QDialog::Rejected;
    };

    TmenuForm::Links menu;
    menu.login = s.loginForm;
    menu.lookup = s.actionStatusForm;
    menu.logList = s.logListForm;
    menu.devices = s.deviceForm;
    menu.rules = s.rulesForm;
    menu.account = s.ownerForm;
    menu.stdRules = s.stdRulesForm;
    menu.about = s.aboutForm;
    menu.openLogDetail = openLogDetail;
    menu.openRule = openRule;
    s.menuForm->setLinks(menu);

    TlogListForm::Links log;
    log.lookup = s.actionStatusForm;
    log.openLogDetail = openLogDetail;
    log.openRule = openRule;
    s.logListForm->setLinks(log);

    s.rulesForm->setEditor(s.ruleForm);
    s.stdRulesForm->setEditor(s.stdRuleForm);

    TactionStatusForm::Links lookup;
    lookup.makeScammer = s.makeScammerForm;
    lookup.makeGenuine = s.makeGenuineForm;
    lookup.makeRule = [editor](const QString& number) { actionStatusMakeRule(editor, number); };
    s.actionStatusForm->setLinks(lookup);
}

}  // namespace

Screens& screens() {
    static Screens s;
    return s;
}

void createScreens() {
    Screens& s = screens();
    if (s.menuForm) return;
    s.menuForm = new TmenuForm();
    QWidget* owner = s.menuForm;
    s.newOwnerForm = new TnewOwnerForm(owner);
    s.loginForm = new TloginForm(owner);
    s.ownerForm = new TownerForm(owner);
    s.deviceForm = new TdeviceForm(owner);
    s.rulesForm = new TrulesForm(owner);
    s.ruleForm = new TruleForm(owner);
    s.stdRulesForm = new TstdRulesForm(owner);
    s.stdRuleForm = new TstdRuleForm(owner);
    s.logListForm = new TlogListForm(owner);
    s.logDetailForm = new TlogDetailForm(owner);
    s.aboutForm = new TaboutForm(owner);
    s.makeScammerForm = new TmakeScammerForm(owner);
    s.actionStatusForm = new TactionStatusForm(owner);
    s.ForgotForm = new TForgotForm(owner);
    s.makeGenuineForm = new TmakeGenuineForm(owner);
    s.SelectReportForm = new TSelectReportForm(owner);
    s.eRepCallSumForm = new TeRepCallSumForm(owner);
    s.eRepCallDetForm = new TeRepCallDetForm(owner);
    wireScreens(s);
}

void destroyScreens() {
    Screens& s = screens();
    delete s.menuForm;  // the others are its children
    s = Screens();
    clearGridWidths();
    setSettingsMainWindow(nullptr);
}

}  // namespace hbs::ui
