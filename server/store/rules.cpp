/*
 * Stores a device's private rules in the rules table and turns its rows back into RuleRec records.
 * Every write opens a Database::Transaction and reaches commit() only on success, so each refusal
 * returns before committing. Duplicate digits are refused twice over: a SELECT gives the reason up
 * front, and a DuplicateError from the unique (device_id, rule) index is caught as the same
 * result. Both fromRow overloads read the columns in ColumnList's order. time_stamp and reserved
 * are copied in and out as raw bytes.
 */
#include "store/rules.h"

#include "protocol/validity.h"
#include "store/covering.h"
#include "store/database.h"
#include "store/row.h"

#include <QSqlQuery>
#include <cstring>

namespace hbs::server::store {

using namespace hbs::proto;

using proto::RuleRec;

namespace {

// StampLen is a fixed 8 bytes, and ReservedLen runs from ReservedOffset to the end of the record.
constexpr int StampOff = RuleRec::TimeStampOffset, StampLen = 8;
constexpr int ReservedOff = RuleRec::ReservedOffset, ReservedLen = RuleRec::Size - RuleRec::ReservedOffset;

// time_stamp and reserved are the record's raw bytes, kept as sent.
QByteArray rawAt(const RuleRec& r, int off, int len) {
    return QByteArray(reinterpret_cast<const char*>(r.data() + off), len);
}

// Zeroing the whole field first means a shorter stored value leaves trailing zeros, a longer one
// is cut at len, and an empty column gives all zeros.
void putRaw(RuleRec& r, int off, int len, const QByteArray& b) {
    std::memset(r.data() + off, 0, size_t(len));
    std::memcpy(r.data() + off, b.constData(), size_t(qMin<int>(len, int(b.size()))));
}

// Both fromRow overloads read by these positions, so a change here needs the same change in each.
const char* const ColumnList = "rule_id, device_id, rule, name_override, action, comment, active, time_stamp, reserved";

const char* const Insert =
    "INSERT INTO rules(device_id, rule, name_override, action, comment, active, time_stamp, reserved)"
    " VALUES (?, ?, ?, ?, ?, ?, ?, ?)";

// The values of Insert after the device id.
QVariantList values(const RuleRec& r) {
    // The order must match Insert's placeholders after device_id and also update's SET list, which
    // binds the same list.
    return {text(r.rule()),
            text(r.nameOverride()),
            r.action(),
            text(r.comment()),
            int(r.active()),
            rawAt(r, StampOff, StampLen),
            rawAt(r, ReservedOff, ReservedLen)};
}

RuleRec fromRow(const Row& row) {
    RuleRec r;
    r.setRuleId(row.integer(0));
    r.setDeviceId(row.integer(1));
    r.setRule(row.text(2));
    r.setNameOverride(row.text(3));
    r.setAction(row.integer(4));
    r.setComment(row.text(5));
    r.setActive(row.integer(6) != 0);
    putRaw(r, StampOff, StampLen, row.bytes(7));
    putRaw(r, ReservedOff, ReservedLen, row.bytes(8));
    return r;
}

RuleRec fromRow(const QSqlQuery& q) {
    RuleRec r;
    r.setRuleId(q.value(0).toInt());
    r.setDeviceId(q.value(1).toInt());
    r.setRule(q.value(2).toString());
    r.setNameOverride(q.value(3).toString());
    r.setAction(q.value(4).toInt());
    r.setComment(q.value(5).toString());
    r.setActive(q.value(6).toInt() != 0);
    putRaw(r, StampOff, StampLen, q.value(7).toByteArray());
    putRaw(r, ReservedOff, ReservedLen, q.value(8).toByteArray());
    return r;
}

}  // namespace

bool Rules::valid(const RuleRec& rec, QString* why) {
    const QString digits = rec.rule();
    if (!validDigits(digits)) {
        if (why) *why = QStringLiteral("rule \"%1\" is not 1 to %2 decimal digits").arg(digits, QString::number(MaxDigits));
        return false;
    }
    if (!validAction(rec.action())) {
        if (why) *why = QStringLiteral("action %1 is not 0, 1 or 2").arg(rec.action());
        return false;
    }
    return true;
}

proto::RuleResult Rules::add(int32_t ruleDeviceId, RuleRec& rec, QString* why) {
    // Validation happens before the transaction opens, so an invalid record touches no table.
    if (!valid(rec, why)) return ruleInvalid;
    Database::Transaction tx(db_);
    // Checked by the pair of device and digits, the index's own key.
    if (db_.exec("SELECT 1 FROM rules WHERE device_id = ? AND rule = ?", {ruleDeviceId, rec.rule()}).next()) {
        if (why) *why = QStringLiteral("device %1 has a rule %2 already").arg(ruleDeviceId).arg(rec.rule());
        return ruleDuplicate;
    }
    int32_t id = 0;
    try {
        // RETURNING gives the new id; if no row comes back, id stays 0.
        QSqlQuery q = db_.exec(QLatin1String(Insert) + QLatin1String(" RETURNING rule_id"),
                               QVariantList{ruleDeviceId} + values(rec));
        if (q.next()) id = q.value(0).toInt();
    } catch (const DuplicateError&) {
        if (why) *why = QStringLiteral("device %1 has a rule %2 already").arg(ruleDeviceId).arg(rec.rule());
        return ruleDuplicate;
    }
    tx.commit();
    // rec gets its id only after the commit.
    rec.setRuleId(id);
    return ruleOk;
}

proto::RuleResult Rules::update(int32_t ruleDeviceId, const RuleRec& rec, QString* why) {
    Database::Transaction tx(db_);
    // Matching both ids makes another device's rule read as not found. This runs before valid(),
    // so an unknown id reports not found even when the record is also invalid.
    if (!db_.exec("SELECT 1 FROM rules WHERE rule_id = ? AND device_id = ?", {rec.ruleId(), ruleDeviceId}).next()) {
        if (why) *why = QStringLiteral("no rule %1 on device %2").arg(rec.ruleId()).arg(ruleDeviceId);
        return ruleNotFound;
    }
    if (!valid(rec, why)) return ruleInvalid;
    // Excluding its own rule_id lets an update keep the rule's digits.
    if (db_.exec("SELECT 1 FROM rules WHERE device_id = ? AND rule = ? AND rule_id <> ?",
                 {ruleDeviceId, rec.rule(), rec.ruleId()})
            .next()) {
        if (why) *why = QStringLiteral("device %1 has another rule %2").arg(ruleDeviceId).arg(rec.rule());
        return ruleDuplicate;
    }
    try {
        db_.exec(
            "UPDATE rules SET rule = ?, name_override = ?, action = ?, comment = ?, active = ?, time_stamp = ?,"
            " reserved = ? WHERE rule_id = ? AND device_id = ?",
            values(rec) + QVariantList{rec.ruleId(), ruleDeviceId});
    } catch (const DuplicateError&) {
        if (why) *why = QStringLiteral("device %1 has another rule %2").arg(ruleDeviceId).arg(rec.rule());
        return ruleDuplicate;
    }
    tx.commit();
    return ruleOk;
}

proto::RuleResult Rules::remove(int32_t ruleDeviceId, int32_t ruleId) {
    Database::Transaction tx(db_);
    QSqlQuery q = db_.exec("DELETE FROM rules WHERE rule_id = ? AND device_id = ?", {ruleId, ruleDeviceId});
    // Anything but exactly one deleted row reports not found and skips the commit.
    if (q.numRowsAffected() != 1) return ruleNotFound;
    tx.commit();
    return ruleOk;
}

std::optional<RuleRec> Rules::get(int32_t ruleDeviceId, int32_t ruleId) {
    QSqlQuery q = db_.exec(
        QStringLiteral("SELECT %1 FROM rules WHERE rule_id = ? AND device_id = ?").arg(QLatin1String(ColumnList)),
        {ruleId, ruleDeviceId});
    if (!q.next()) return std::nullopt;
    // get and all read through QSqlQuery, so they use the second fromRow overload.
    return fromRow(q);
}

QVector<RuleRec> Rules::all(int32_t ruleDeviceId) {
    // rule is TEXT, so it sorts as text: "12" comes before "2".
    QSqlQuery q = db_.exec(QStringLiteral("SELECT %1 FROM rules WHERE device_id = ? ORDER BY rule, rule_id")
                               .arg(QLatin1String(ColumnList)),
                           {ruleDeviceId});
    QVector<RuleRec> out;
    while (q.next()) out.append(fromRow(q));
    return out;
}

QVector<RuleRec> Rules::matching(int32_t ruleDeviceId, const QString& number) {
    // Every text a covering rule can be stored as is a candidate; the unique
    // index finds each.
    static const std::string sql = std::string("SELECT ") + ColumnList +
                                   " FROM rules WHERE device_id = ? AND rule IN (" + coveringTextSlots() + ")";
    const std::vector<Bind> binds = coveringTextBinds(ruleDeviceId, number);
    QVector<RuleRec> out;
    // If no covering text exists, no query is run.
    if (binds.empty()) return out;
    db_.each(sql.c_str(), binds, [&](const Row& row) {
        RuleRec r = fromRow(row);
        // The IN list only matches stored texts, so each candidate is checked again with
        // ruleCovers before it is kept.
        if (ruleCovers(r.rule(), number)) out.append(r);
    });
    return out;
}

void Rules::replace(int32_t ruleDeviceId, const QVector<RuleRec>& list) {
    Database::Transaction tx(db_);
    // Everything is deleted and reinserted, so the rules get new ids. An empty list leaves the
    // device with no rules.
    db_.exec("DELETE FROM rules WHERE device_id = ?", {ruleDeviceId});
    for (const RuleRec& r : list) db_.exec(QLatin1String(Insert), QVariantList{ruleDeviceId} + values(r));
    tx.commit();
}

}  // namespace hbs::server::store
