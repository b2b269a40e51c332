/*
 * Defines the columns of each list reply and three uses of them: writer() declares the columns on
 * a DatasetWriter for the server to fill, names() gives the column names, and indexesIn() finds
 * each column's index in a received dataset. Each array lists its columns in the order of its
 * column enum in schemas.h, so one enum value picks a column both in a schema and in the vector
 * indexesIn returns. A new column must go into the array and the enum at the same position.
 */
#include "protocol/schemas.h"

#include "protocol/errors.h"
#include "protocol/records.h"
#include "protocol/timetext.h"
#include "protocol/validity.h"

#include <iterator>

namespace hbs::proto {

using namespace hbs::proto;

namespace {

// The widths of the list texts that hold an action name and "Yes"/"No".
constexpr uint16_t ActionTextWidth = 10;
constexpr uint16_t YesNoTextWidth = 5;
// "yyyy-mm-dd hh:nn:ss"
constexpr uint16_t TimeStampWidth = ServerTimeChars;

// Integer columns carry a size of 0; only string columns use the width.
const ListColumn kRules[] = {
    {"ruleId", ftInteger, 0},
    {"rule", ftString, RuleRec::RuleWidth},
    {"nameOverride", ftString, RuleRec::NameOverrideWidth},
    {"hbActionS", ftString, ActionTextWidth},
    {"activeS", ftString, YesNoTextWidth},
    {"comment", ftString, RuleRec::CommentWidth},
};

// The action travels here as its name (hbActionS), in a string column of ActionTextWidth.
const ListColumn kLog[] = {
    {"logId", ftInteger, 0},
    {"timeStamp", ftString, TimeStampWidth},
    {"phoneNo", ftString, LogRec::PhoneNoWidth},
    {"cidName", ftString, LogRec::CidNameWidth},
    {"hbActionS", ftString, ActionTextWidth},
    {"actDevName", ftString, DeviceRec::DevNameWidth},
};

// Unlike the log, this list carries the action as its integer code (hbAction), so a reader gets
// the code, not its name.
const ListColumn kRecentCalls[] = {
    {"deviceId", ftInteger, 0},
    {"logId", ftInteger, 0},
    {"timestamp", ftString, TimeStampWidth},
    {"hbAction", ftInteger, 0},
    {"phoneNo", ftString, LogRec::PhoneNoWidth},
    {"cidName", ftString, LogRec::CidNameWidth},
    {"devName", ftString, DeviceRec::DevNameWidth},
};

const ListColumn kDailyCounts[] = {
    {"age", ftInteger, 0},
    {"connects", ftInteger, 0},
    {"forwards", ftInteger, 0},
    {"blocks", ftInteger, 0},
};

// The widths of a standard rule set's name and description.
constexpr uint16_t StdRuleNameWidth = MaxNameChars;
constexpr uint16_t StdRuleCommentWidth = MaxCommentChars;

const ListColumn kStdRules[] = {
    {"stdRuleSetId", ftInteger, 0},
    {"rulename", ftString, StdRuleNameWidth},
    {"comment", ftString, StdRuleCommentWidth},
    {"subscribed", ftString, YesNoTextWidth},
    {"hbActionS", ftString, ActionTextWidth},
};

}  // namespace

namespace lists {
// Each count comes from std::size of its array, so a column added to an array is counted without
// further change.
const ListSchema rules{kRules, int(std::size(kRules))};
const ListSchema log{kLog, int(std::size(kLog))};
const ListSchema recentCalls{kRecentCalls, int(std::size(kRecentCalls))};
const ListSchema dailyCounts{kDailyCounts, int(std::size(kDailyCounts))};
const ListSchema stdRules{kStdRules, int(std::size(kStdRules))};
}  // namespace lists

DatasetWriter ListSchema::writer() const {
    DatasetWriter w;
    // Columns are added in schema order, so in a dataset built this way a column's index equals
    // its enum value.
    for (int i = 0; i < count; ++i) w.addColumn(QLatin1String(columns[i].name), columns[i].type, columns[i].size);
    return w;
}

QStringList ListSchema::names() const {
    QStringList out;
    for (int i = 0; i < count; ++i) out << QLatin1String(columns[i].name);
    return out;
}

QVector<int> ListSchema::indexesIn(const Dataset& ds) const {
    QVector<int> out(count);
    for (int i = 0; i < count; ++i) {
        out[i] = ds.columnIndex(QLatin1String(columns[i].name));
        // columnIndex gives a negative index for a missing column; fieldText is called on the same
        // name only for the "Field not found" error it raises.
        if (out[i] < 0) (void)fieldText(ds, QLatin1String(columns[i].name));  // throws "Field not found"
    }
    return out;
}

}  // namespace hbs::proto
