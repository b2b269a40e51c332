#pragma once
// The "411" screen's "Make Rule": the rule editor on the number's rule, or on
// a new rule for it, for the current device.
#include <QString>

namespace hbs::ui {

class TruleForm;

// Finds the number's rule and runs the editor on it (or on a new rule with
// the number filled in). Raises proto::GeneralError "actionStatusMakeRule:
// findrule returned error N" on an unexpected result code.
void actionStatusMakeRule(TruleForm* editor, const QString& number);

}  // namespace hbs::ui
