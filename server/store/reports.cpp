/*
 * Keeps each account's report settings in report_settings, keyed by owner and kind, and reads the
 * calls a report lists. It also records claims in report_claims so that one scheduled mail is
 * claimed by only one process. enabled finds the keys first and then reads each setting through
 * setting. claim inserts a claim, and forgetClaims drops claims of earlier days.
 */
#include "store/reports.h"

#include "store/database.h"

#include <QSqlQuery>

namespace hbs::server::store {

std::optional<ReportSetting> Reports::setting(int32_t ownerId, int32_t kind) {
    QSqlQuery q = db_.exec(
        "SELECT daily, weekly, monthly, enabled, rev_sort, saved_at FROM report_settings"
        " WHERE owner_id = ? AND kind = ?",
        {ownerId, kind});
    if (!q.next()) return std::nullopt;
    ReportSetting s;
    s.ownerId = ownerId;
    s.kind = kind;
    // Flags are stored as integers, and any nonzero value reads as true; put writes 0 or 1.
    s.daily = q.value(0).toInt() != 0;
    s.weekly = q.value(1).toInt() != 0;
    s.monthly = q.value(2).toInt() != 0;
    s.enabled = q.value(3).toInt() != 0;
    s.revSort = q.value(4).toInt() != 0;
    s.savedAt = q.value(5).toDouble();
    return s;
}

void Reports::put(const ReportSetting& s) {
    // An upsert on (owner_id, kind): a second put replaces every field of the first.
    db_.exec(
        "INSERT INTO report_settings(owner_id, kind, daily, weekly, monthly, enabled, rev_sort, saved_at)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (owner_id, kind) DO UPDATE SET daily = excluded.daily,"
        " weekly = excluded.weekly, monthly = excluded.monthly, enabled = excluded.enabled,"
        " rev_sort = excluded.rev_sort, saved_at = excluded.saved_at",
        {s.ownerId, s.kind, int(s.daily), int(s.weekly), int(s.monthly), int(s.enabled), int(s.revSort), s.savedAt});
}

QVector<ReportSetting> Reports::enabled(const QString& loginIdOrAll) {
    // A null text would bind as NULL, which matches nothing.
    const QString loginId = loginIdOrAll.isEmpty() ? QStringLiteral("") : loginIdOrAll;
    // An empty login id makes ? = '' true and selects every account; otherwise the login id is
    // matched with case ignored.
    QSqlQuery q = db_.exec(
        "SELECT r.owner_id, r.kind FROM report_settings r JOIN owners o ON o.owner_id = r.owner_id"
        " WHERE r.enabled <> 0 AND (? = '' OR lower(o.login_id) = lower(?)) ORDER BY r.owner_id, r.kind",
        {loginId, loginId});
    QVector<std::pair<int32_t, int32_t>> keys;
    while (q.next()) keys.append({q.value(0).toInt(), q.value(1).toInt()});
    QVector<ReportSetting> out;
    // Each key is read again through setting, one query per enabled setting, after the list query
    // has been read to its end.
    for (const auto& [owner, kind] : keys)
        if (auto s = setting(owner, kind)) out.append(*s);
    return out;
}

QVector<ReportCall> Reports::calls(int32_t ownerId, const QDateTime& from, const QDateTime& to) {
    // The range is half-open, so a call exactly at `to` belongs to the next period; log_id orders
    // calls that share a time.
    QSqlQuery q = db_.exec(
        "SELECT c.call_time, d.dev_name, c.phone_no, c.cid_name, c.name_override, c.hb_action, c.source"
        " FROM calls c JOIN devices d ON d.device_id = c.device_id"
        " WHERE c.owner_id = ? AND c.call_time >= ? AND c.call_time < ?"
        " ORDER BY c.call_time, c.log_id",
        {ownerId, from.toSecsSinceEpoch(), to.toSecsSinceEpoch()});
    QVector<ReportCall> out;
    while (q.next()) {
        ReportCall c;
        c.at = QDateTime::fromSecsSinceEpoch(q.value(0).toLongLong());
        c.devName = q.value(1).toString();
        c.phoneNo = q.value(2).toString();
        const QString override = q.value(4).toString();
        // A non-empty name_override replaces the caller-id name.
        c.cidName = override.isEmpty() ? q.value(3).toString() : override;
        c.action = q.value(5).toInt();
        c.source = q.value(6).toString();
        out.append(c);
    }
    return out;
}

bool Reports::claim(const QString& day, int32_t ownerId, int32_t kind, const QString& period) {
    // One statement on the table's key: of several processes claiming the
    // same mail at once, exactly one inserts the row (the others wait for its
    // transaction and then find the row there).
    return db_.exec(
                  "INSERT INTO report_claims(run_day, owner_id, kind, period) VALUES (?, ?, ?, ?)"
                  " ON CONFLICT (run_day, owner_id, kind, period) DO NOTHING",
                  {day, ownerId, kind, period})
               .numRowsAffected() > 0;
}

// run_day is fixed-width yyyy-mm-dd text, so text order is day order and < removes only earlier
// days.
void Reports::forgetClaims(const QString& day) { db_.exec("DELETE FROM report_claims WHERE run_day < ?", {day}); }

}  // namespace hbs::server::store
