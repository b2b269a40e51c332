#include "client/rulecsv.h"

#include "protocol/schemas.h"
#include "protocol/validity.h"
#include "protocol/wire.h"
#include "protocol/vocabulary.h"
#include "client/csv.h"
#include "protocol/dataset.h"

#include <QHash>
#include <QVarLengthArray>
#include <QStringList>

namespace hbs::client {
using namespace hbs::proto;

namespace rulecsv {

namespace {

// Lines listed per group in the summary; the rest are counted.
const int kListedLines = 20;

const QStringList& headerNames() {
    static const QStringList h = {"rule", "nameOverride", "action", "active", "comment"};
    return h;
}
// Index of text among items, ignoring ASCII letter case; -1 if none.
int indexIgnoringCase(const QString& text, const QStringList& items) {
    for (int i = 0; i < items.size(); ++i)
        if (QString::compare(text, items.at(i), Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// Without surrounding blanks (spaces and tabs).
QString trimmed(const QString& s) {
    int b = 0, e = int(s.size());
    while (b < e && (s.at(b) == QLatin1Char(' ') || s.at(b) == QLatin1Char('\t'))) ++b;
    while (e > b && (s.at(e - 1) == QLatin1Char(' ') || s.at(e - 1) == QLatin1Char('\t'))) --e;
    return s.mid(b, e - b);
}

// A one-line text without the blanks around it: each line break (CR LF, CR or
// LF) becomes one space, as the rule editor's one-line fields would hold it.
QString oneLine(QString s) {
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return trimmed(s);
}

// A name override or comment as a rule keeps it: one line, cut where the
// record's field of `width` bytes cuts it (whole characters), and without the
// blank a cut can leave at its end. The server keeps a trailing tab that the
// next import would drop, so the import and the export both write this form:
// a file exported, imported and exported again is the same file.
QString kept(const QString& text, int width) {
    QVarLengthArray<uint8_t, 128> field(width);
    wire::writeText(field.data(), width, oneLine(text));
    return trimmed(wire::readText(field.data(), width));
}

// The settings in which a rule of the device and a row of the file differ.
// Texts are compared as the import would store them.
QStringList differences(const RuleRow& device, const RuleRow& file) {
    QStringList out;
    if (kept(device.nameOverride, MaxNameChars) != file.nameOverride) out << QStringLiteral("name override");
    if (device.action != file.action) out << QStringLiteral("action");
    if (device.active != file.active) out << QStringLiteral("active");
    if (kept(device.comment, MaxCommentChars) != file.comment) out << QStringLiteral("comment");
    return out;
}

}  // namespace

QVector<RuleRow> rowsFromDataset(const Dataset& ds) {
    QVector<RuleRow> rows;
    const int n = ds.rowCount();
    if (n == 0) return rows;
    const QVector<int> cols = lists::rules.indexesIn(ds);
    rows.reserve(n);
    for (int r = 0; r < n; ++r) {
        RuleRow row;
        row.rule = ds.cellText(r, cols[lists::ruleDigits]);
        row.nameOverride = ds.cellText(r, cols[lists::ruleNameOverride]);
        row.action = actionCode(trimmed(ds.cellText(r, cols[lists::ruleAction])));
        row.active = QString::compare(trimmed(ds.cellText(r, cols[lists::ruleActive])), yesNo(true),
                                      Qt::CaseInsensitive) == 0;
        row.comment = ds.cellText(r, cols[lists::ruleComment]);
        rows.append(row);
    }
    return rows;
}

QByteArray exportRules(const QVector<RuleRow>& rows) {
    QVector<QStringList> records;
    records.reserve(rows.size() + 1);
    records.append(headerNames());
    for (const RuleRow& r : rows)
        records.append({r.rule, kept(r.nameOverride, MaxNameChars), actionName(r.action), yesNo(r.active),
                        kept(r.comment, MaxCommentChars)});
    return csv::writeForSpreadsheet(std::move(records));
}

ImportPlan planImport(const QByteArray& file, const QVector<RuleRow>& existingRules) {
    ImportPlan plan;
    const csv::ParseResult parsed = csv::parse(file);
    if (!parsed.error.isEmpty()) {
        plan.fileError = parsed.error;
        return plan;
    }
    if (parsed.records.isEmpty()) {
        plan.fileError = QStringLiteral("The file is empty: it has no header line.");
        return plan;
    }
    const csv::Record& header = parsed.records.first();
    bool headerOk = header.fields.size() == headerNames().size();
    for (int i = 0; headerOk && i < headerNames().size(); ++i)
        headerOk = QString::compare(trimmed(header.fields.at(i)), headerNames().at(i), Qt::CaseInsensitive) == 0;
    if (!headerOk) {
        plan.fileError = QStringLiteral("Line %1 is not the header %2.")
                             .arg(header.line)
                             .arg(headerNames().join(QLatin1Char(',')));
        return plan;
    }

    QHash<QString, const RuleRow*> onDevice;
    onDevice.reserve(existingRules.size());
    for (const RuleRow& r : existingRules) onDevice.insert(trimmed(r.rule), &r);
    QHash<QString, int> seen;  // digits of the file's rows so far -> first line
    for (int i = 1; i < parsed.records.size(); ++i) {
        const csv::Record& rec = parsed.records.at(i);
        auto refuse = [&](const QString& reason) { plan.invalid.append({rec.line, reason}); };
        if (rec.fields.size() != headerNames().size()) {
            refuse(QStringLiteral("expected 5 fields, found %1").arg(rec.fields.size()));
            continue;
        }
        RuleRow row;
        row.line = rec.line;
        row.rule = trimmed(rec.fields.at(0));
        if (!validDigits(row.rule)) {
            refuse(QStringLiteral("rule must be 1 to %1 digits").arg(MaxDigits));
            continue;
        }
        row.action = actionCode(trimmed(rec.fields.at(2)));
        if (row.action < 0) {
            refuse(QStringLiteral("action must be Connect, Forward or Block"));
            continue;
        }
        const int active = indexIgnoringCase(trimmed(rec.fields.at(3)), yesNoNames());
        if (active < 0) {
            refuse(QStringLiteral("active must be Yes or No"));
            continue;
        }
        row.active = active == 1;
        // An exported name or comment that a spreadsheet would take for a
        // formula carries a leading apostrophe: drop it again.
        const QString name = oneLine(csv::restored(trimmed(rec.fields.at(1))));
        const QString comment = oneLine(csv::restored(trimmed(rec.fields.at(4))));
        row.nameOverride = kept(name, MaxNameChars);
        row.comment = kept(comment, MaxCommentChars);
        if (row.nameOverride != name || row.comment != comment) plan.cutLines.append(rec.line);

        const auto first = seen.constFind(row.rule);
        if (first != seen.constEnd()) {
            plan.repeated.append({row, first.value()});
            continue;
        }
        seen.insert(row.rule, row.line);
        if (const RuleRow* had = onDevice.value(row.rule)) {
            const QStringList differs = differences(*had, row);
            if (differs.isEmpty())
                plan.alreadyPresent.append(row);
            else
                plan.differing.append({row, differs});
            continue;
        }
        plan.toAdd.append(row);
    }
    return plan;
}

QString summaryText(const ImportPlan& plan) {
    if (!plan.ok()) return plan.fileError;
    QStringList out;
    auto more = [&](int listed, int total) {
        if (total > listed) out << QStringLiteral("  ... and %1 more").arg(total - listed);
    };
    out << QStringLiteral("Rules to add: %1").arg(plan.toAdd.size());

    out << QStringLiteral("Already present (skipped): %1").arg(plan.alreadyPresent.size());
    const int present = qMin(int(plan.alreadyPresent.size()), kListedLines);
    for (int i = 0; i < present; ++i) {
        const RuleRow& r = plan.alreadyPresent.at(i);
        out << QStringLiteral("  line %1: %2").arg(r.line).arg(r.rule);
    }
    more(present, int(plan.alreadyPresent.size()));

    out << QStringLiteral("On the device with other settings (not changed): %1").arg(plan.differing.size());
    const int differing = qMin(int(plan.differing.size()), kListedLines);
    for (int i = 0; i < differing; ++i) {
        const Differing& d = plan.differing.at(i);
        out << QStringLiteral("  line %1: %2 (%3 differ%4)")
                   .arg(d.row.line)
                   .arg(d.row.rule, d.settings.join(QStringLiteral(", ")),
                        d.settings.size() == 1 ? QStringLiteral("s") : QString());
    }
    more(differing, int(plan.differing.size()));

    out << QStringLiteral("Repeated in the file (skipped): %1").arg(plan.repeated.size());
    const int repeated = qMin(int(plan.repeated.size()), kListedLines);
    for (int i = 0; i < repeated; ++i) {
        const Repeat& r = plan.repeated.at(i);
        out << QStringLiteral("  line %1: %2 (repeat of line %3)").arg(r.row.line).arg(r.row.rule).arg(r.firstLine);
    }
    more(repeated, int(plan.repeated.size()));

    out << QStringLiteral("Invalid (skipped): %1").arg(plan.invalid.size());
    const int invalid = qMin(int(plan.invalid.size()), kListedLines);
    for (int i = 0; i < invalid; ++i) {
        const Invalid& bad = plan.invalid.at(i);
        out << QStringLiteral("  line %1: %2").arg(bad.line).arg(bad.reason);
    }
    more(invalid, int(plan.invalid.size()));

    if (!plan.cutLines.isEmpty()) {
        QStringList lines;
        const int cut = qMin(int(plan.cutLines.size()), kListedLines);
        for (int i = 0; i < cut; ++i) lines << QString::number(plan.cutLines.at(i));
        if (plan.cutLines.size() > cut) lines << QStringLiteral("...");
        out << QStringLiteral("Name override or comment shortened to %1 or %2 characters on line(s) %3")
                   .arg(MaxNameChars)
                   .arg(MaxCommentChars)
                   .arg(lines.join(QStringLiteral(", ")));
    }
    return out.join(QLatin1Char('\n'));
}

RuleRec addRequest(const RuleRow& row, int32_t deviceId) {
    RuleRec r;
    r.setDeviceId(deviceId);
    r.setRuleId(0);
    r.setRule(row.rule);
    r.setNameOverride(row.nameOverride);
    r.setAction(row.action);
    r.setComment(row.comment);
    r.setActive(row.active);
    return r;
}

}  // namespace rulecsv

}  // namespace hbs::client
