// hbsctl's per-device commands: the private rules and the call log.
#include "client/client.h"
#include "commands.h"
#include "devicesession.h"
#include "protocol/dataset.h"
#include "client/devicetable.h"
#include "client/operations.h"
#include "client/rulecsv.h"

#include <QFile>
#include <QSaveFile>

namespace hbs::cli {

using namespace hbs::proto;
using namespace hbs::client;


int rulesList(const Options& o, const QString& device, QTextStream& out, QTextStream& err) {
    DeviceSession s;
    if (const int rc = openDevice(s, o, device, err)) return rc;
    const Dataset ds = listRules(s.client, s.deviceId);
    // When the device has no rules, nothing is printed and the command exits ExitOk.
    if (ds.rowCount() > 0) printDataset(ds, out, o.json);
    s.client.Disconnect();
    return ExitOk;
}

int rulesAdd(const Options& o, const QString& device, const rulecsv::RuleRow& rule, QTextStream& out, QTextStream& err) {
    DeviceSession s;
    if (const int rc = openDevice(s, o, device, err)) return rc;
    // addRule fills in the reply on r, namely errCode and ruleId, which are read below.
    RuleRec r = rulecsv::addRequest(rule, s.deviceId);
    s.client.addRule(r);
    s.client.Disconnect();
    // A duplicate gets its own message, naming the device, while every other non-OK code is
    // explained through ruleResultText. Both cases exit ExitRefused.
    if (r.errCode() == ruleDuplicate) {
        err << "Rule " << rule.rule << " exists already on \"" << s.devName << "\"." << Qt::endl;
        return ExitRefused;
    }
    if (r.errCode() != ruleOk) {
        err << "Rule " << rule.rule << " refused: " << ruleResultText(r.errCode()) << "." << Qt::endl;
        return ExitRefused;
    }
    out << "Added rule " << rule.rule << " (ruleId " << r.ruleId() << ") to \"" << s.devName << "\"." << Qt::endl;
    return ExitOk;
}

int rulesDelete(const Options& o, const QString& device, const QString& digits, QTextStream& out, QTextStream& err) {
    DeviceSession s;
    if (const int rc = openDevice(s, o, device, err)) return rc;
    // findRule gives the exact rule when there is one (else a shorter prefix,
    // which is not the rule asked for).
    RuleRec r;
    r.setDeviceId(s.deviceId);
    r.setRule(digits);
    s.client.findRule(r);
    // On an exact match, r now holds the rule that was found, and it is passed to delRule as it
    // is.
    if (r.errCode() != ruleOk || r.rule() != digits) {
        s.client.Disconnect();
        err << "No rule " << digits << " on \"" << s.devName << "\"." << Qt::endl;
        return ExitRefused;
    }
    s.client.delRule(r);
    s.client.Disconnect();
    if (r.errCode() != ruleOk) {
        err << "Rule " << digits << " not deleted: " << ruleResultText(r.errCode()) << "." << Qt::endl;
        return ExitRefused;
    }
    out << "Deleted rule " << digits << " from \"" << s.devName << "\"." << Qt::endl;
    return ExitOk;
}

int rulesExport(const Options& o, const QString& device, const QString& file, QTextStream& out, QTextStream& err) {
    DeviceSession s;
    if (const int rc = openDevice(s, o, device, err)) return rc;
    const Dataset ds = listRules(s.client, s.deviceId);
    s.client.Disconnect();
    const QByteArray csv = rulecsv::exportRules(rulecsv::rowsFromDataset(ds));
    if (file.isEmpty()) {
        // Anything already buffered in out is flushed first, so it appears before the CSV. The CSV
        // itself is written as raw bytes through a separate QFile on stdout.
        out.flush();
        QFile stdOut;
        if (!stdOut.open(stdout, QIODevice::WriteOnly) || stdOut.write(csv) != csv.size()) return ExitFailure;
        stdOut.flush();
        return ExitOk;
    }
    QSaveFile f(file);
    // QSaveFile writes to a temporary file that commit moves into place, so on any failure the
    // target file is left untouched.
    if (!f.open(QIODevice::WriteOnly) || f.write(csv) != csv.size() || !f.commit()) {
        err << "Cannot write " << file << ": " << f.errorString() << Qt::endl;
        return ExitFailure;
    }
    out << "Exported " << ds.rowCount() << " rules of \"" << s.devName << "\" to " << file << "." << Qt::endl;
    return ExitOk;
}

int rulesImport(const Options& o, const QString& device, const QString& file, bool dryRun, QTextStream& out,
                QTextStream& err) {
    // The file is read before signing in, so an unreadable file fails without contacting the
    // server.
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        err << "Cannot read " << file << ": " << f.errorString() << Qt::endl;
        return ExitFailure;
    }
    const QByteArray content = f.readAll();
    f.close();

    DeviceSession s;
    if (const int rc = openDevice(s, o, device, err)) return rc;
    const Dataset ds = listRules(s.client, s.deviceId);
    // The plan compares the file's rows with the rules the device already has, which is why the
    // rules are listed first.
    const rulecsv::ImportPlan plan = rulecsv::planImport(content, rulecsv::rowsFromDataset(ds));
    if (!plan.ok()) {
        s.client.Disconnect();
        err << file << ": " << plan.fileError << Qt::endl;
        return ExitFailure;
    }
    out << rulecsv::summaryText(plan) << Qt::endl;
    // Rows that are invalid, already present, differing or repeated are never added. Any of them
    // still makes the command exit ExitRefused, even when every other row was added.
    bool refused = !plan.invalid.isEmpty() || !plan.alreadyPresent.isEmpty() || !plan.differing.isEmpty() ||
                   !plan.repeated.isEmpty();
    if (dryRun) {
        s.client.Disconnect();
        out << "Dry run: nothing was added." << Qt::endl;
        return refused ? ExitRefused : ExitOk;
    }

    // The callback runs once for each row the server refuses. out is flushed before the error
    // line, so the summary and the refusals come out in order.
    const int added = addPlannedRules(s.client, plan, s.deviceId, [&](const rulecsv::RuleRow& row, int32_t errCode) {
        refused = true;
        out.flush();
        err << "line " << row.line << ": rule " << row.rule << " refused: " << ruleResultText(errCode) << Qt::endl;
    });
    s.client.Disconnect();
    // added may be less than the plan's count; the difference is the rows reported as refused
    // above.
    out << "Added " << added << " of " << plan.toAdd.size() << " rules to \"" << s.devName << "\"." << Qt::endl;
    return refused ? ExitRefused : ExitOk;
}

int log(const Options& o, const QString& device, int days, QTextStream& out, QTextStream& err) {
    DeviceSession s;
    if (const int rc = openDevice(s, o, device, err)) return rc;
    const Dataset ds = listLog(s.client, s.deviceId, days);
    // As in rules list, a log with no calls in the period prints nothing and still exits ExitOk.
    if (ds.rowCount() > 0) printDataset(ds, out, o.json);
    s.client.Disconnect();
    return ExitOk;
}

}  // namespace hbs::cli
