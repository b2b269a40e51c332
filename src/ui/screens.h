#pragma once

namespace hbs::ui {

// The nineteen screens. The main window and the sign-in screen are made at
// start-up (createScreens); every other screen is made, as a child of the
// main window and with the screens it opens linked, the first time it is
// asked for, and kept for the run.
class TmenuForm;
class TnewOwnerForm;
class TloginForm;
class TownerForm;
class TdeviceForm;
class TrulesForm;
class TruleForm;
class TstdRulesForm;
class TstdRuleForm;
class TlogListForm;
class TlogDetailForm;
class TaboutForm;
class TmakeScammerForm;
class TactionStatusForm;
class TForgotForm;
class TmakeGenuineForm;
class TSelectReportForm;
class TeRepCallSumForm;
class TeRepCallDetForm;

class Screens {
public:
    // Each screen, made now if it was not (the main window and the sign-in
    // screen: by createScreens).
    TmenuForm* menuForm();
    TloginForm* loginForm();
    TnewOwnerForm* newOwnerForm();
    TownerForm* ownerForm();
    TdeviceForm* deviceForm();
    TrulesForm* rulesForm();
    TruleForm* ruleForm();
    TstdRulesForm* stdRulesForm();
    TstdRuleForm* stdRuleForm();
    TlogListForm* logListForm();
    TlogDetailForm* logDetailForm();
    TaboutForm* aboutForm();
    TmakeScammerForm* makeScammerForm();
    TactionStatusForm* actionStatusForm();
    TForgotForm* ForgotForm();
    TmakeGenuineForm* makeGenuineForm();
    TSelectReportForm* SelectReportForm();
    TeRepCallSumForm* eRepCallSumForm();
    TeRepCallDetForm* eRepCallDetForm();

private:
    friend void createScreens();
    friend void destroyScreens();
    TmenuForm* menuForm_ = nullptr;
    TloginForm* loginForm_ = nullptr;
    TnewOwnerForm* newOwnerForm_ = nullptr;
    TownerForm* ownerForm_ = nullptr;
    TdeviceForm* deviceForm_ = nullptr;
    TrulesForm* rulesForm_ = nullptr;
    TruleForm* ruleForm_ = nullptr;
    TstdRulesForm* stdRulesForm_ = nullptr;
    TstdRuleForm* stdRuleForm_ = nullptr;
    TlogListForm* logListForm_ = nullptr;
    TlogDetailForm* logDetailForm_ = nullptr;
    TaboutForm* aboutForm_ = nullptr;
    TmakeScammerForm* makeScammerForm_ = nullptr;
    TactionStatusForm* actionStatusForm_ = nullptr;
    TForgotForm* ForgotForm_ = nullptr;
    TmakeGenuineForm* makeGenuineForm_ = nullptr;
    TSelectReportForm* SelectReportForm_ = nullptr;
    TeRepCallSumForm* eRepCallSumForm_ = nullptr;
    TeRepCallDetForm* eRepCallDetForm_ = nullptr;
};

Screens& screens();
// Makes the main window and the sign-in screen, its child, once.
void createScreens();
// Destroys the main window and every screen made (end of the run, tests).
void destroyScreens();

}  // namespace hbs::ui
