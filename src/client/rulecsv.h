#pragma once
// Rules as CSV files: export of a device's rules and the checked, two-step
// import (plan, then add) shared by the rules screen and hbsctl.
//
// File format: UTF-8, RFC 4180, header `rule,nameOverride,action,active,comment`,
// action as Connect/Forward/Block, active as Yes/No. Cells that a spreadsheet
// would read as a formula are written with a leading apostrophe (see
// csv::neutralised), which the import drops again.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include "protocol/dataset.h"
#include "protocol/records.h"

namespace hbs::client {



namespace rulecsv {

struct RuleRow {
    QString rule;  // digits (validDigits)
    QString nameOverride;  // at most MaxNameChars
    int action = 0;  // 0 Connect, 1 Forward, 2 Block (-1: a name the dataset had that is none of these)
    bool active = true;
    QString comment;  // at most MaxCommentChars
    int line = 0;  // line in the imported file; 0 for exported rows
};

// The rows of an lstRule dataset (columns rule, nameOverride, hbActionS,
// activeS, comment), in dataset order.
QVector<RuleRow> rowsFromDataset(const proto::Dataset& ds);
// The file: header, then one line per row, each name override and comment
// as planImport keeps it (one line, no blanks around it, within its field),
// so that exporting what an import of the file added gives the file again.
QByteArray exportRules(const QVector<RuleRow>& rows);

struct Invalid {
    int line = 0;
    QString reason;  // e.g. "rule must be 1 to 30 digits"
};

// A row whose digits an earlier row of the file has already.
struct Repeat {
    RuleRow row;
    int firstLine = 0;  // the line of the first row with these digits
};

// A row whose digits the device has, with other settings.
struct Differing {
    RuleRow row;
    QStringList settings;  // what differs: "name override", "action", "active", "comment"
};

struct ImportPlan {
    QVector<RuleRow> toAdd;
    QVector<RuleRow> alreadyPresent;  // on the device already, with the same settings
    QVector<Differing> differing;  // on the device with other settings: left as they are
    QVector<Repeat> repeated;  // repeated inside the file: only the first row counts
    QVector<Invalid> invalid;
    QVector<int> cutLines;  // lines whose name override or comment was cut to fit
    QString fileError;  // the file as a whole is unreadable (bad CSV, wrong header)
    bool ok() const { return fileError.isEmpty(); }
};

// Checks every row of the file against the rules already on the device
// (rowsFromDataset of its lstRule reply) without changing anything. A row
// whose digits the device has is "already present" when its settings are the
// same and "differing" otherwise; neither is changed. Line breaks in name
// overrides and comments become spaces and the blanks around them go; texts
// longer than their record field are cut where the field cuts them (in bytes
// of UTF-8, whole characters), not refused, with no blank left at the cut;
// action and active names are matched without regard to letter case.
ImportPlan planImport(const QByteArray& file, const QVector<RuleRow>& existingRules);
// The addRule request that adds the row to the device.
proto::RuleRec addRequest(const RuleRow& row, int32_t deviceId);

// A summary for the user: how many to add, already present, differing,
// repeated and invalid, with their line numbers (and what differs, the line
// repeated, the reason of the refusal).
QString summaryText(const ImportPlan& plan);

}  // namespace rulecsv

}  // namespace hbs::client
