// The rule CSV import on arbitrary files: the plan, its summary and the
// addRule requests made from the rows it would add.
#include "client/rulecsv.h"

#include <cstddef>
#include <cstdint>

using namespace hbs::proto;
using namespace hbs::client;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QVector<rulecsv::RuleRow> existing = [] {
        rulecsv::RuleRow a, b;
        a.rule = QStringLiteral("5551234");
        b.rule = QStringLiteral("800");
        b.action = 2;
        b.comment = QStringLiteral("toll free");
        return QVector<rulecsv::RuleRow>{a, b};
    }();
    const rulecsv::ImportPlan plan =
        rulecsv::planImport(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), existing);
    (void)rulecsv::summaryText(plan);
    for (const rulecsv::RuleRow& row : plan.toAdd) (void)rulecsv::addRequest(row, 1);
    (void)rulecsv::exportRules(plan.toAdd);
    return 0;
}
