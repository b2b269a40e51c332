#include "store/marks.h"

#include "store/database.h"

#include <QSqlQuery>

namespace hbs::server::store {

using namespace hbs::proto;

proto::MarkResult Marks::reportScammer(int32_t ownerId, const QString& number, const QDateTime& at) {
    Database::Transaction tx(db_);
    if (db_.exec("SELECT 1 FROM genuine_numbers WHERE phone_no = ?", {number}).next()) return markIsGenuine;
    db_.exec(
        "INSERT INTO scammer_reports(phone_no, owner_id, reported_at) VALUES (?, ?, ?)"
        " ON CONFLICT(phone_no, owner_id) DO UPDATE SET reported_at = excluded.reported_at",
        {number, ownerId, at.toSecsSinceEpoch()});
    tx.commit();
    return markOk;
}

proto::MarkResult Marks::markGenuine(int32_t ownerId, const QString& number, const QString& comment,
                                     const QDateTime& at, bool force) {
    Database::Transaction tx(db_);
    if (db_.exec("SELECT 1 FROM genuine_numbers WHERE phone_no = ?", {number}).next()) return markAlreadyGenuine;
    if (!force) {
        QSqlQuery q = db_.exec("SELECT COUNT(*) FROM scammer_reports WHERE phone_no = ?", {number});
        if (q.next() && q.value(0).toInt() >= 3) return markDisallowed;
    }
    try {
        db_.exec("INSERT INTO genuine_numbers(phone_no, comment, owner_id, marked_at) VALUES (?, ?, ?, ?)",
                 {number, comment, ownerId, at.toSecsSinceEpoch()});
    } catch (const DuplicateError&) {
        return markAlreadyGenuine;  // marked by another process since the check
    }
    tx.commit();
    return markOk;
}

bool Marks::removeScammer(const QString& number) {
    return db_.exec("DELETE FROM scammer_reports WHERE phone_no = ?", {number}).numRowsAffected() > 0;
}

bool Marks::removeGenuine(const QString& number) {
    return db_.exec("DELETE FROM genuine_numbers WHERE phone_no = ?", {number}).numRowsAffected() > 0;
}

MarkInfo Marks::about(const QString& number) {
    MarkInfo m;
    QSqlQuery g = db_.exec("SELECT comment FROM genuine_numbers WHERE phone_no = ?", {number});
    if (g.next()) {
        m.genuine = true;
        m.genuineComment = g.value(0).toString();
    }
    QSqlQuery r = db_.exec("SELECT COUNT(*), MAX(reported_at) FROM scammer_reports WHERE phone_no = ?", {number});
    if (r.next() && r.value(0).toInt() > 0) {
        m.reports = r.value(0).toInt();
        m.lastReport = QDateTime::fromSecsSinceEpoch(r.value(1).toLongLong());
    }
    return m;
}

QVector<QPair<int32_t, QDateTime>> Marks::reports(const QString& number) {
    QVector<QPair<int32_t, QDateTime>> out;
    QSqlQuery q =
        db_.exec("SELECT owner_id, reported_at FROM scammer_reports WHERE phone_no = ? ORDER BY reported_at", {number});
    while (q.next()) out.append({q.value(0).toInt(), QDateTime::fromSecsSinceEpoch(q.value(1).toLongLong())});
    return out;
}

QString Marks::callerName(const QString& number) {
    QSqlQuery q = db_.exec("SELECT name FROM caller_names WHERE phone_no = ?", {number});
    return q.next() ? q.value(0).toString() : QString();
}

int Marks::importCallerNames(const QVector<QPair<QString, QString>>& entries) {
    Database::Transaction tx(db_);
    for (const auto& [number, name] : entries)
        db_.exec(
            "INSERT INTO caller_names(phone_no, name) VALUES (?, ?)"
            " ON CONFLICT(phone_no) DO UPDATE SET name = excluded.name",
            {number, name});
    tx.commit();
    return int(entries.size());
}

}  // namespace hbs::server::store
