/*
 * Calls are written to the calls table inside a Database::Transaction, either one at a time
 * through Database::first with RETURNING for the new log id, or in batches through one QtSql
 * prepared statement. Reads of single entries, recent calls and daily counts use Database::exec. A
 * device's log list is streamed through Database::each, row by row. All reads are limited to the
 * given owner_id.
 */
#include "store/calls.h"

#include "store/database.h"
#include "store/row.h"

#include <QSqlError>
#include <QSqlQuery>

namespace hbs::server::store {

namespace {

// Twelve placeholders; callColumns and insertCall must bind in exactly this order.
const char* const InsertCall =
    "INSERT INTO calls(owner_id, device_id, decided_by, call_time, phone_no, cid_name, hb_action, rule,"
    " source, reason, name_override, demo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Strings go through text(), so a null QString is stored as an empty text; demo is stored as 0 or
// 1.
QVariantList callColumns(int32_t ownerId, const LoggedCall& c, bool demo) {
    return {ownerId,  c.deviceId,   c.decidedBy,    c.at.toSecsSinceEpoch(), text(c.phoneNo),      text(c.cidName),
            c.action, text(c.rule), text(c.source), text(c.reason),          text(c.nameOverride), int(demo)};
}

// Many calls through one prepared statement (inside the caller's transaction).
void insertMany(const QSqlDatabase& db, int32_t ownerId, const QVector<LoggedCall>& calls, bool demo) {
    // The statement is prepared here for each batch, apart from Database's kept statements. A
    // failure throws before the caller's commit, so its transaction rolls back the whole batch.
    QSqlQuery q(db);
    if (!q.prepare(QLatin1String(InsertCall))) throw StorageError(q.lastError().text().toStdString());
    for (const LoggedCall& c : calls) {
        const QVariantList binds = callColumns(ownerId, c, demo);
        // Binds by position, so the list's order is the placeholders' order.
        for (int i = 0; i < binds.size(); ++i) q.bindValue(i, binds[i]);
        if (!q.exec()) throw StorageError(q.lastError().text().toStdString());
    }
}

// One call through the database's own interface (inside the caller's
// transaction); its new log id.
int32_t insertCall(Database& db, int32_t ownerId, const LoggedCall& c) {
    // Built once per process from the shared text, so the two insert paths cannot drift apart.
    static const std::string sql = std::string(InsertCall) + " RETURNING log_id";
    int32_t id = 0;
    // The demo column is always 0 on this path; id stays 0 if no row comes back.
    db.first(sql.c_str(),
             {ownerId, c.deviceId, c.decidedBy, c.at.toSecsSinceEpoch(), c.phoneNo, c.cidName, c.action, c.rule,
              c.source, c.reason, c.nameOverride, int64_t(0)},
             [&id](const Row& row) { id = row.integer(0); });
    return id;
}

// Seconds since the epoch of a local midnight.
qint64 localMidnight(const QDate& day) { return QDateTime(day, QTime(0, 0)).toSecsSinceEpoch(); }

}  // namespace

int32_t Calls::log(int32_t ownerId, const LoggedCall& call) {
    Database::Transaction tx(db_);
    const int32_t id = insertCall(db_, ownerId, call);
    tx.commit();
    return id;
}

// A throw from any insert skips the commit, so either every call is logged or none; ids follow the
// input order.
QVector<int32_t> Calls::logAll(const QVector<OwnedCall>& calls) {
    QVector<int32_t> ids;
    ids.reserve(calls.size());
    Database::Transaction tx(db_);
    for (const OwnedCall& c : calls) ids.push_back(insertCall(db_, c.ownerId, c.call));
    tx.commit();
    return ids;
}

int Calls::insert(int32_t ownerId, const QVector<LoggedCall>& calls) {
    Database::Transaction tx(db_);
    insertMany(db_.connection(), ownerId, calls, false);
    tx.commit();
    // The count is the input's size; a failed insert throws instead of returning.
    return int(calls.size());
}

int Calls::replaceDemo(int32_t ownerId, const QVector<LoggedCall>& calls) {
    Database::Transaction tx(db_);
    // The delete runs first, so the demo rows inserted next are not among those removed.
    const int removed = db_.exec("DELETE FROM calls WHERE owner_id = ? AND demo = 1", {ownerId}).numRowsAffected();
    insertMany(db_.connection(), ownerId, calls, true);
    tx.commit();
    return removed;
}

int64_t Calls::countInLog(int32_t ownerId, int32_t logDeviceId, const QDateTime& since) {
    int64_t n = 0;
    // A device's log is the set of calls whose decided_by is that device.
    db_.first("SELECT COUNT(*) FROM calls WHERE decided_by = ? AND owner_id = ? AND call_time >= ?",
              {logDeviceId, ownerId, since.toSecsSinceEpoch()}, [&n](const Row& row) { n = row.int64(0); });
    return n;
}

void Calls::eachInLog(int32_t ownerId, int32_t logDeviceId, const QDateTime& since,
                      const std::function<void(const LogListRow&)>& take) {
    static const char sql[] =
        "SELECT c.log_id, c.call_time, c.phone_no, c.cid_name, c.hb_action, d.dev_name"
        " FROM calls c JOIN devices d ON d.device_id = c.device_id"
        " WHERE c.decided_by = ? AND c.owner_id = ? AND c.call_time >= ?"
        " ORDER BY c.call_time DESC, c.log_id DESC";
    // One row object is reused: `take` must copy what it needs, since the next row overwrites
    // every field.
    LogListRow r;
    db_.each(sql, {logDeviceId, ownerId, since.toSecsSinceEpoch()}, [&r, &take](const Row& row) {
        r.logId = row.integer(0);
        r.callTime = row.int64(1);
        r.phoneNo = row.utf8(2);
        r.cidName = row.utf8(3);
        r.action = row.integer(4);
        r.actDevName = row.utf8(5);
        take(r);
    });
}

std::optional<LogEntry> Calls::entry(int32_t ownerId, int32_t logDeviceId, int32_t requestedDeviceId, int32_t logId) {
    // The owner must always match; the entry may be in the device's log or have been received by
    // the requested device.
    QSqlQuery q = db_.exec(
        "SELECT decided_by, device_id, call_time, phone_no, cid_name, name_override, hb_action, rule, source"
        " FROM calls WHERE log_id = ? AND owner_id = ? AND (decided_by = ? OR device_id = ?)",
        {logId, ownerId, logDeviceId, requestedDeviceId});
    if (!q.next()) return std::nullopt;
    LogEntry e;
    e.logId = logId;
    e.decidedBy = q.value(0).toInt();
    e.deviceId = q.value(1).toInt();
    e.callTime = q.value(2).toLongLong();
    e.phoneNo = q.value(3).toString();
    e.cidName = q.value(4).toString();
    e.nameOverride = q.value(5).toString();
    e.action = q.value(6).toInt();
    e.rule = q.value(7).toString();
    e.source = q.value(8).toString();
    return e;
}

QVector<RecentCall> Calls::recent(int32_t ownerId, int limit) {
    // log_id breaks ties between calls logged in the same second, giving a stable order.
    QSqlQuery q = db_.exec(
        "SELECT c.device_id, c.log_id, c.call_time, c.hb_action,"
        " c.phone_no, c.cid_name, d.dev_name"
        " FROM calls c JOIN devices d ON d.device_id = c.device_id"
        " WHERE c.owner_id = ? ORDER BY c.call_time DESC, c.log_id DESC LIMIT ?",
        {ownerId, limit});
    QVector<RecentCall> rows;
    while (q.next()) {
        RecentCall r;
        r.deviceId = q.value(0).toInt();
        r.logId = q.value(1).toInt();
        r.callTime = q.value(2).toLongLong();
        r.action = q.value(3).toInt();
        r.phoneNo = q.value(4).toString();
        r.cidName = q.value(5).toString();
        r.devName = q.value(6).toString();
        rows.append(r);
    }
    return rows;
}

QVector<DailyCount> Calls::dailyCounts(int32_t ownerId, const QDate& today) {
    // The local midnights are reckoned here; the database only sorts the
    // calls between them into days.
    QVariantList binds;
    // The six local midnights of today-5 through today, in order, fill the CASE; then come owner,
    // lower bound and upper bound. A call at 10:00 two days ago is not before the first three
    // midnights but is before the fifth, yesterday's, so its age is -2.
    for (int age = -5; age <= 0; ++age) binds << localMidnight(today.addDays(age));
    binds << ownerId << localMidnight(today.addDays(-6)) << localMidnight(today.addDays(1));
    // Days with no calls produce no row. hb_action 0, 1 and 2 are summed into separate columns; a
    // row of any other action still makes its day appear, counted in none of them.
    QSqlQuery q = db_.exec(
        "SELECT CASE WHEN call_time < ? THEN -6 WHEN call_time < ? THEN -5 WHEN call_time < ? THEN -4"
        " WHEN call_time < ? THEN -3 WHEN call_time < ? THEN -2 WHEN call_time < ? THEN -1 ELSE 0 END AS age,"
        " SUM(CASE WHEN hb_action = 0 THEN 1 ELSE 0 END), SUM(CASE WHEN hb_action = 1 THEN 1 ELSE 0 END),"
        " SUM(CASE WHEN hb_action = 2 THEN 1 ELSE 0 END)"
        " FROM calls WHERE owner_id = ? AND call_time >= ? AND call_time < ?"
        " GROUP BY age ORDER BY age",
        binds);
    QVector<DailyCount> rows;
    while (q.next()) {
        DailyCount r;
        r.age = q.value(0).toInt();
        r.connects = q.value(1).toInt();
        r.forwards = q.value(2).toInt();
        r.blocks = q.value(3).toInt();
        rows.append(r);
    }
    return rows;
}

QString Calls::lastLoggedName(int32_t ownerId, const QString& number) {
    QSqlQuery q = db_.exec(
        "SELECT cid_name FROM calls WHERE owner_id = ? AND phone_no IN (?, ?) AND cid_name <> ''"
        " ORDER BY call_time DESC, log_id DESC LIMIT 1",
        {ownerId, number, QStringLiteral("1") + number});
    return q.next() ? q.value(0).toString() : QString();
}

}  // namespace hbs::server::store
