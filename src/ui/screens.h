#pragma once

namespace hbs::ui {

// The nineteen screens, each created once at start-up and kept for the run.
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

struct Screens {
    TmenuForm* menuForm = nullptr;
    TnewOwnerForm* newOwnerForm = nullptr;
    TloginForm* loginForm = nullptr;
    TownerForm* ownerForm = nullptr;
    TdeviceForm* deviceForm = nullptr;
    TrulesForm* rulesForm = nullptr;
    TruleForm* ruleForm = nullptr;
    TstdRulesForm* stdRulesForm = nullptr;
    TstdRuleForm* stdRuleForm = nullptr;
    TlogListForm* logListForm = nullptr;
    TlogDetailForm* logDetailForm = nullptr;
    TaboutForm* aboutForm = nullptr;
    TmakeScammerForm* makeScammerForm = nullptr;
    TactionStatusForm* actionStatusForm = nullptr;
    TForgotForm* ForgotForm = nullptr;
    TmakeGenuineForm* makeGenuineForm = nullptr;
    TSelectReportForm* SelectReportForm = nullptr;
    TeRepCallSumForm* eRepCallSumForm = nullptr;
    TeRepCallDetForm* eRepCallDetForm = nullptr;
};

Screens& screens();
// Creates every screen once, main window first; the others are its children.
void createScreens();
// Destroys them all (end of the run, tests).
void destroyScreens();

}  // namespace hbs::ui
