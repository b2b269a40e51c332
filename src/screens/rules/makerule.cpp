/*
 * Opens the rule editor on a number's rule for the current device. findRuleFor fills the session's
 * workRule, and its result code decides whether the editor loads the found rule or starts a new
 * rule with the number typed in.
 */
#include "screens/rules/makerule.h"

#include "app/busycursor.h"
#include "app/dialogs.h"
#include "app/session.h"
#include "client/rules.h"
#include "protocol/errors.h"
#include "screens/rules/ruleform.h"

#include <QLabel>

namespace hbs::ui {
using namespace hbs::proto;
using namespace hbs::client;

void actionStatusMakeRule(TruleForm* editor, const QString& number) {
    SessionState& s = session();
    const DeviceEntry* dev = s.devices.current();
    // With no current device there is nothing to search, so RangeError is raised.
    if (!dev) throw RangeError();
    RuleRec& work = s.workRule;
    {
        const BusyCursor busy;
        findRuleFor(*s.client, work, dev->deviceId, number);
    }
    // Taken before the editor is filled, because loadRuleForm reads into this same workRule.
    const int32_t deviceId = work.deviceId();
    if (work.errCode() == ruleOk)
        editor->loadRuleForm(work.ruleId());
    else if (work.errCode() == ruleNotFound)
        editor->newRule(work.rule());
    else
        throw GeneralError(QStringLiteral("actionStatusMakeRule: findrule returned error %1").arg(work.errCode()));
    // The hidden field names the device a new rule would be added to.
    editor->fDeviceId->setText(QString::number(deviceId));
    // The editor runs over the 411 screen, which stays as it is.
    editor->setResult(0);
    dialogs().runModal(editor);
}

}  // namespace hbs::ui
