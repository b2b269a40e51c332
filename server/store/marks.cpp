/*
 * Keeps the scammer reports that all accounts share, support's genuine marks (genuine_numbers),
 * accounts' genuine opinions, and the caller-name directory. Each method that checks before
 * writing does both inside one Database::Transaction. It commits only at the end and returns
 * early, uncommitted, when a check refuses. Support's mark blocks new reports and opinions. Three
 * counting reports block new opinions, and block support's mark unless it is forced.
 */
#include "store/marks.h"

#include "store/database.h"
#include "store/row.h"

#include <QSqlQuery>

namespace hbs::server::store {

using namespace hbs::proto;

proto::MarkResult Marks::reportScammer(int32_t ownerId, const QString& number, const QDateTime& at, bool counts) {
    Database::Transaction tx(db_);
    // One query covers both refusals: support's mark of the number, or this account's own opinion
    // of it. A row from either returns markIsGenuine before anything is written.
    if (db_.exec("SELECT 1 FROM genuine_numbers WHERE phone_no = ?"
                 " UNION ALL SELECT 1 FROM genuine_opinions WHERE phone_no = ? AND owner_id = ?",
                 {number, number, ownerId})
            .next())
        return markIsGenuine;
    // The row is keyed on number and account, so a repeated report overwrites the time and counts
    // flag; an account holds at most one report per number.
    db_.exec(
        "INSERT INTO scammer_reports(phone_no, owner_id, reported_at, counts) VALUES (?, ?, ?, ?)"
        " ON CONFLICT(phone_no, owner_id) DO UPDATE SET reported_at = excluded.reported_at, counts = excluded.counts",
        {number, ownerId, at.toSecsSinceEpoch(), counts ? 1 : 0});
    tx.commit();
    return markOk;
}

proto::MarkResult Marks::markGenuine(int32_t ownerId, const QString& number, const QString& comment,
                                     const QDateTime& at, bool force) {
    Database::Transaction tx(db_);
    // An existing support mark is checked first, so force cannot override it.
    if (db_.exec("SELECT 1 FROM genuine_numbers WHERE phone_no = ?", {number}).next()) return markAlreadyGenuine;
    if (!force) {
        QSqlQuery q = db_.exec("SELECT COUNT(*) FROM scammer_reports WHERE phone_no = ? AND counts = 1", {number});
        // Only counting reports add up: 3 counting reports give markDisallowed, while 2 still let
        // the mark in.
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

proto::MarkResult Marks::addGenuineOpinion(int32_t ownerId, const QString& number, const QString& comment,
                                           const QDateTime& at, bool counts) {
    Database::Transaction tx(db_);
    // Both checks return the same result, so a caller cannot tell support's mark from the
    // account's earlier opinion.
    if (db_.exec("SELECT 1 FROM genuine_numbers WHERE phone_no = ?", {number}).next()) return markAlreadyGenuine;
    if (db_.exec("SELECT 1 FROM genuine_opinions WHERE phone_no = ? AND owner_id = ?", {number, ownerId}).next())
        return markAlreadyGenuine;
    QSqlQuery q = db_.exec("SELECT COUNT(*) FROM scammer_reports WHERE phone_no = ? AND counts = 1", {number});
    if (q.next() && q.value(0).toInt() >= 3) return markDisallowed;
    // Finishing the count query releases its result before the insert runs on the same connection.
    q.finish();
    try {
        db_.exec(
            "INSERT INTO genuine_opinions(phone_no, owner_id, comment, marked_at, counts) VALUES (?, ?, ?, ?, ?)",
            {number, ownerId, comment, at.toSecsSinceEpoch(), counts ? 1 : 0});
    } catch (const DuplicateError&) {
        return markAlreadyGenuine;  // the same account through another process
    }
    tx.commit();
    return markOk;
}

bool Marks::keepGenuineOpinion(const QString& number, int32_t ownerId, const QDateTime& at) {
    Database::Transaction tx(db_);
    QSqlQuery q =
        db_.exec("SELECT comment FROM genuine_opinions WHERE phone_no = ? AND owner_id = ?", {number, ownerId});
    if (!q.next()) return false;
    const QString comment = q.value(0).toString();
    q.finish();
    // Deleting first lets the kept opinion replace any earlier support mark; the opinion row
    // itself stays in genuine_opinions.
    db_.exec("DELETE FROM genuine_numbers WHERE phone_no = ?", {number});
    db_.exec("INSERT INTO genuine_numbers(phone_no, comment, owner_id, marked_at) VALUES (?, ?, ?, ?)",
             {number, comment, ownerId, at.toSecsSinceEpoch()});
    tx.commit();
    return true;
}

// Both conditions must hold in one query: the account has a device added no later than heldSince,
// and a non-demo call from the number N or from 1N. With no FROM, the outer SELECT yields one row
// or none.
bool Marks::reporterQualifies(int32_t ownerId, const QString& number, const QDateTime& heldSince) {
    // The call log keeps the number as the device sent it: with or without the leading 1.
    return db_
        .exec(
            "SELECT 1 WHERE EXISTS (SELECT 1 FROM devices WHERE owner_id = ? AND added_at <= ?)"
            " AND EXISTS (SELECT 1 FROM calls WHERE owner_id = ? AND demo = 0 AND phone_no IN (?, ?))",
            {ownerId, heldSince.toSecsSinceEpoch(), ownerId, number, QStringLiteral("1") + number})
        .next();
}

bool Marks::removeScammer(const QString& number) {
    // Reports of the number from all accounts are removed, counting or not.
    return db_.exec("DELETE FROM scammer_reports WHERE phone_no = ?", {number}).numRowsAffected() > 0;
}

bool Marks::removeGenuine(const QString& number) {
    Database::Transaction tx(db_);
    // Both tables are cleared in one transaction; the result is true when either table had a row.
    const int support = db_.exec("DELETE FROM genuine_numbers WHERE phone_no = ?", {number}).numRowsAffected();
    const int opinions = db_.exec("DELETE FROM genuine_opinions WHERE phone_no = ?", {number}).numRowsAffected();
    tx.commit();
    return support + opinions > 0;
}

MarkInfo Marks::about(const QString& number, int32_t viewerId) {
    MarkInfo m;
    const Bind phone(number);
    db_.first("SELECT comment FROM genuine_numbers WHERE phone_no = ?", {phone}, [&m](const Row& row) {
        m.genuine = true;
        m.genuineComment = row.text(0);
    });
    // The count covers counting reports plus the viewer's own report, whatever its flag. With the
    // default -1 no owner matches, so only counting reports are included.
    db_.first("SELECT COUNT(*), MAX(reported_at) FROM scammer_reports WHERE phone_no = ? AND (counts = 1 OR owner_id = ?)",
              {phone, viewerId}, [&m](const Row& row) {
                  // A zero count leaves reports and lastReport at their defaults, since MAX is
                  // NULL when no rows match.
                  if (row.integer(0) <= 0) return;
                  m.reports = row.integer(0);
                  m.lastReport = QDateTime::fromSecsSinceEpoch(row.int64(1));
              });
    db_.each("SELECT owner_id, comment FROM genuine_opinions WHERE phone_no = ? AND (counts = 1 OR owner_id = ?)",
             {phone, viewerId}, [&m, viewerId](const Row& row) {
                 // Every visible opinion is counted, the viewer's included. The viewer's own
                 // comment becomes genuineComment only when support's mark has not already set it.
                 ++m.genuineOpinions;
                 if (row.integer(0) == viewerId && !m.genuine) {
                     m.genuine = true;
                     m.genuineComment = row.text(1);
                 }
             });
    return m;
}

QVector<Marks::Report> Marks::reports(const QString& number) {
    QVector<Report> out;
    QSqlQuery q = db_.exec(
        "SELECT owner_id, reported_at, counts FROM scammer_reports WHERE phone_no = ? ORDER BY reported_at", {number});
    // Every report is listed, whether it counts or not, oldest first.
    while (q.next())
        out.append({q.value(0).toInt(), QDateTime::fromSecsSinceEpoch(q.value(1).toLongLong()), q.value(2).toInt() != 0});
    return out;
}

QVector<GenuineOpinion> Marks::genuineOpinions(const QString& number) {
    QVector<GenuineOpinion> out;
    QSqlQuery q = db_.exec(
        "SELECT owner_id, comment, marked_at, counts FROM genuine_opinions WHERE phone_no = ? ORDER BY marked_at",
        {number});
    while (q.next())
        out.append({q.value(0).toInt(), q.value(1).toString(), QDateTime::fromSecsSinceEpoch(q.value(2).toLongLong()),
                    q.value(3).toInt() != 0});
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
    // The count is of the entries given, duplicates included; a later duplicate number overwrites
    // the earlier name.
    return int(entries.size());
}

}  // namespace hbs::server::store
