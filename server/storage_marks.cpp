// The shared scammer and genuine marks and the caller-name directory.
#include "storage.h"
#include "storage_tx.h"

#include <QSqlQuery>

namespace hbs::server {

// A number already marked genuine cannot be reported. The check and the insert share one
// transaction.
MarkResult Storage::reportScammer(int32_t ownerId, const QString& number, const QDateTime& at) {
    Transaction tx(*this);
    if (exec("SELECT 1 FROM genuine_numbers WHERE phone_no = ?", {number}).next()) return markIsGenuine;
    // There is at most one report per owner and number. A repeat report only refreshes its time,
    // so report counts count distinct owners.
    exec("INSERT INTO scammer_reports(phone_no, owner_id, reported_at) VALUES (?, ?, ?)"
         " ON CONFLICT(phone_no, owner_id) DO UPDATE SET reported_at = excluded.reported_at",
         {number, ownerId, at.toSecsSinceEpoch()});
    tx.commit();
    return markOk;
}

MarkResult Storage::markGenuine(int32_t ownerId, const QString& number, const QString& comment, const QDateTime& at,
                                bool force) {
    Transaction tx(*this);
    if (exec("SELECT 1 FROM genuine_numbers WHERE phone_no = ?", {number}).next()) return markAlreadyGenuine;
    // force skips the limit. Without it, a number reported by three or more owners is refused: two
    // reports allow the mark, three do not. Existing reports are not removed by marking.
    if (!force) {
        QSqlQuery q = exec("SELECT COUNT(*) FROM scammer_reports WHERE phone_no = ?", {number});
        if (q.next() && q.value(0).toInt() >= 3) return markDisallowed;
    }
    try {
        exec("INSERT INTO genuine_numbers(phone_no, comment, owner_id, marked_at) VALUES (?, ?, ?, ?)",
             {number, comment, ownerId, at.toSecsSinceEpoch()});
    } catch (const DuplicateError&) {
        return markAlreadyGenuine;  // marked by another process since the check
    }
    tx.commit();
    return markOk;
}

bool Storage::removeScammer(const QString& number) {
    // Removes every owner's report of the number; returns true only if at least one row went.
    return exec("DELETE FROM scammer_reports WHERE phone_no = ?", {number}).numRowsAffected() > 0;
}

// Returns true only if a mark existed and was removed.
bool Storage::removeGenuine(const QString& number) {
    return exec("DELETE FROM genuine_numbers WHERE phone_no = ?", {number}).numRowsAffected() > 0;
}

MarkInfo Storage::marks(const QString& number) {
    MarkInfo m;
    QSqlQuery g = exec("SELECT comment FROM genuine_numbers WHERE phone_no = ?", {number});
    if (g.next()) {
        m.genuine = true;
        m.genuineComment = g.value(0).toString();
    }
    // COUNT gives 0 and MAX gives NULL when there are no reports. The > 0 guard keeps reports and
    // lastReport at their defaults in that case.
    QSqlQuery r = exec("SELECT COUNT(*), MAX(reported_at) FROM scammer_reports WHERE phone_no = ?", {number});
    if (r.next() && r.value(0).toInt() > 0) {
        m.reports = r.value(0).toInt();
        m.lastReport = QDateTime::fromSecsSinceEpoch(r.value(1).toLongLong());
    }
    return m;
}

QVector<QPair<int32_t, QDateTime>> Storage::reports(const QString& number) {
    QVector<QPair<int32_t, QDateTime>> out;
    QSqlQuery q = exec("SELECT owner_id, reported_at FROM scammer_reports WHERE phone_no = ? ORDER BY reported_at",
                       {number});
    while (q.next()) out.append({q.value(0).toInt(), QDateTime::fromSecsSinceEpoch(q.value(1).toLongLong())});
    return out;
}

QString Storage::callerName(const QString& number) {
    QSqlQuery q = exec("SELECT name FROM caller_names WHERE phone_no = ?", {number});
    return q.next() ? q.value(0).toString() : QString();
}

// Each number is inserted or has its name overwritten. A number listed twice keeps the later name.
// The return value is the number of entries given, not the number of rows changed.
int Storage::importCallerNames(const QVector<QPair<QString, QString>>& entries) {
    Transaction tx(*this);
    for (const auto& [number, name] : entries)
        exec("INSERT INTO caller_names(phone_no, name) VALUES (?, ?)"
             " ON CONFLICT(phone_no) DO UPDATE SET name = excluded.name",
             {number, name});
    tx.commit();
    return int(entries.size());
}

QString Storage::lastLoggedName(int32_t ownerId, const QString& number) {
    // Matches the number with or without a leading "1": "5551234567" also finds calls logged as
    // "15551234567". The newest call by call_time wins, and log_id breaks ties.
    QSqlQuery q = exec("SELECT cid_name FROM calls WHERE owner_id = ? AND phone_no IN (?, ?) AND cid_name <> ''"
                       " ORDER BY call_time DESC, log_id DESC LIMIT 1",
                       {ownerId, number, QStringLiteral("1") + number});
    return q.next() ? q.value(0).toString() : QString();
}

}  // namespace hbs::server
