// Standard rule sets, the devices' subscriptions to them, and the schema
// step that brings marks, sets and caller names.
#include "storage.h"
#include "storage_tx.h"

#include <QSqlQuery>

namespace hbs::server {

namespace {

// Doubles single quotes and wraps the text, turning O'Hare into 'O''Hare'. It is needed because
// the schema step yields plain statements without bound values.
QString quoted(const QString& t) {
    QString s = t;
    s.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

// Seed data for one standard rule set, expanded by markAndStandardSchema into insert statements.
struct SeedSet {
    const char* name;
    const char* comment;
    const char* prefixes;  // blank-separated
};

// Made from the public North American numbering plan.
const SeedSet SeedSets[] = {
    {"Toll-free", "Toll-free: 800, 833, 844, 855, 866, 877, 888", "800 833 844 855 866 877 888"},
    {"Premium rate", "Premium rate: 900, 976", "900 976"},
    {"California", "All California area codes",
     "209 213 279 310 323 341 350 408 415 424 442 510 530 559 562 619 626 628 650 657 661 669 707 714 747 760 "
     "805 818 820 831 840 858 909 916 925 949 951"},
    {"Canada", "All Canadian area codes",
     "204 226 236 249 250 263 289 306 343 354 365 367 368 382 403 416 418 428 431 437 438 450 468 474 506 514 "
     "519 548 579 581 584 587 604 613 639 647 672 683 705 709 742 753 778 780 782 807 819 825 867 873 879 902 905"},
    {"Caribbean", "Caribbean area codes of the North American plan",
     "242 246 264 268 284 340 345 441 473 649 658 664 721 758 767 784 787 809 829 849 868 869 876 939"},
};

}  // namespace

// Returns statements for the caller to run in order; nothing is executed here. The tables come
// first, then the source rename, then one set row and one prefix insert per seed set.
QStringList Storage::markAndStandardSchema() {
    QStringList sql = {
        "CREATE TABLE scammer_reports ("
        " phone_no TEXT NOT NULL,"
        " owner_id INTEGER NOT NULL,"        // 0: support
        " reported_at INTEGER NOT NULL,"     // seconds since 1970 UTC
        " PRIMARY KEY (phone_no, owner_id))",
        "CREATE TABLE genuine_numbers ("
        " phone_no TEXT PRIMARY KEY,"
        " comment TEXT NOT NULL,"
        " owner_id INTEGER NOT NULL,"
        " marked_at INTEGER NOT NULL)",
        "CREATE TABLE std_rule_sets ("
        " set_id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " name TEXT NOT NULL,"
        " comment TEXT NOT NULL)",
        "CREATE TABLE std_rule_prefixes ("
        " set_id INTEGER NOT NULL REFERENCES std_rule_sets(set_id) ON DELETE CASCADE,"
        " prefix TEXT NOT NULL,"
        " PRIMARY KEY (set_id, prefix))",
        "CREATE TABLE subscriptions ("
        " device_id INTEGER NOT NULL REFERENCES devices(device_id) ON DELETE CASCADE,"
        " set_id INTEGER NOT NULL REFERENCES std_rule_sets(set_id) ON DELETE CASCADE,"
        " action INTEGER NOT NULL,"
        " d2r_text TEXT NOT NULL,"
        " PRIMARY KEY (device_id, set_id))",
        "CREATE TABLE caller_names ("
        " phone_no TEXT PRIMARY KEY,"
        " name TEXT NOT NULL)",
        // The source texts the decision writes now.
        "UPDATE calls SET source = CASE source WHEN 'inactive' THEN 'Inactive' WHEN 'private' THEN 'Private'"
        " WHEN 'except window' THEN 'Except' WHEN 'default' THEN 'Default' ELSE source END",
    };
    // Set ids are given explicitly in array order: Toll-free gets 1, Premium rate 2, and so on to
    // Caribbean 5. Sets added later through AUTOINCREMENT follow after these.
    int id = 0;
    for (const SeedSet& s : SeedSets) {
        ++id;
        sql << QStringLiteral("INSERT INTO std_rule_sets(set_id, name, comment) VALUES (%1, %2, %3)")
                   .arg(id)
                   .arg(quoted(QString::fromUtf8(s.name)), quoted(QString::fromUtf8(s.comment)));
        QStringList values;
        // Splits on blanks and skips empty pieces, so "900 976" becomes (2, '900'),(2, '976') in a
        // single multi-row INSERT for that set.
        for (const QString& p : QString::fromLatin1(s.prefixes).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            values << QStringLiteral("(%1, '%2')").arg(id).arg(p);
        sql << QStringLiteral("INSERT INTO std_rule_prefixes(set_id, prefix) VALUES ") + values.join(QLatin1Char(','));
    }
    return sql;
}

QVector<StandardSet> Storage::standardSets(int32_t ruleDeviceId) {
    QVector<StandardSet> sets;
    // The LEFT JOIN keeps every set. d.action is NULL for a set the device has not subscribed to.
    QSqlQuery q = exec("SELECT s.set_id, s.name, s.comment, d.action FROM std_rule_sets s"
                       " LEFT JOIN subscriptions d ON d.set_id = s.set_id AND d.device_id = ?"
                       " ORDER BY s.set_id",
                       {ruleDeviceId});
    while (q.next()) {
        StandardSet s;
        s.id = q.value(0).toInt();
        s.name = q.value(1).toString();
        s.comment = q.value(2).toString();
        // A NULL action marks the set as unsubscribed, and its action is reported as 0.
        s.subscribed = !q.value(3).isNull();
        s.action = s.subscribed ? q.value(3).toInt() : 0;
        sets.append(s);
    }
    // Prefixes are read only after the set query has been fully consumed, with one query per set
    // and each list in ascending text order.
    for (StandardSet& s : sets) {
        QSqlQuery p = exec("SELECT prefix FROM std_rule_prefixes WHERE set_id = ? ORDER BY prefix", {s.id});
        while (p.next()) s.prefixes << p.value(0).toString();
    }
    return sets;
}

QVector<StandardMatch> Storage::standardMatches(int32_t ruleDeviceId, const QString& number) {
    QVector<StandardMatch> out;
    if (number.isEmpty()) return out;
    // Gives one row per subscribed set that has a prefix beginning the number. MAX(LENGTH) keeps
    // the longest one: for "8005551234", a set holding both "8" and "800" reports 3. Empty
    // prefixes are excluded because they would match every number.
    QSqlQuery q = exec("SELECT s.set_id, s.name, MAX(LENGTH(p.prefix)), d.action FROM subscriptions d"
                       " JOIN std_rule_sets s ON s.set_id = d.set_id"
                       " JOIN std_rule_prefixes p ON p.set_id = d.set_id"
                       " WHERE d.device_id = ? AND p.prefix <> '' AND substr(?, 1, LENGTH(p.prefix)) = p.prefix"
                       " GROUP BY s.set_id, s.name, d.action",
                       {ruleDeviceId, number});
    while (q.next()) {
        StandardMatch m;
        m.setId = q.value(0).toInt();
        m.setName = q.value(1).toString();
        // Rebuilds the matched prefix from the number's first N characters, where N is the longest
        // matching length.
        m.prefix = number.left(q.value(2).toInt());
        m.action = q.value(3).toInt();
        out.append(m);
    }
    return out;
}

// action and text are optional outputs, written only when the subscription exists.
SubscriptionResult Storage::subscription(int32_t ruleDeviceId, int32_t setId, int32_t* action, QString* text) {
    QSqlQuery q = exec("SELECT action, d2r_text FROM subscriptions WHERE device_id = ? AND set_id = ?",
                       {ruleDeviceId, setId});
    if (!q.next()) return subNotFound;
    if (action) *action = q.value(0).toInt();
    if (text) *text = q.value(1).toString();
    return subOk;
}

SubscriptionResult Storage::addSubscription(int32_t ruleDeviceId, int32_t setId, int32_t action, const QString& text) {
    // Only actions 0, 1 and 2 are accepted. The check runs before any database work.
    if (action < 0 || action > 2) return subInvalid;
    Transaction tx(*this);
    // The set must exist. This check and the duplicate check sit in the same transaction as the
    // insert.
    if (!exec("SELECT 1 FROM std_rule_sets WHERE set_id = ?", {setId}).next()) return subNotFound;
    if (exec("SELECT 1 FROM subscriptions WHERE device_id = ? AND set_id = ?", {ruleDeviceId, setId}).next())
        return subDuplicate;
    try {
        exec("INSERT INTO subscriptions(device_id, set_id, action, d2r_text) VALUES (?, ?, ?, ?)",
             {ruleDeviceId, setId, action, text});
    } catch (const DuplicateError&) {
        return subDuplicate;
    }
    tx.commit();
    return subOk;
}

SubscriptionResult Storage::updateSubscription(int32_t ruleDeviceId, int32_t setId, int32_t action) {
    if (action < 0 || action > 2) return subInvalid;
    // Changes only the action; d2r_text keeps the value stored by addSubscription.
    const int n = exec("UPDATE subscriptions SET action = ? WHERE device_id = ? AND set_id = ?",
                       {action, ruleDeviceId, setId})
                      .numRowsAffected();
    return n > 0 ? subOk : subNotFound;
}

SubscriptionResult Storage::deleteSubscription(int32_t ruleDeviceId, int32_t setId) {
    const int n =
        exec("DELETE FROM subscriptions WHERE device_id = ? AND set_id = ?", {ruleDeviceId, setId}).numRowsAffected();
    return n > 0 ? subOk : subNotFound;
}

int32_t Storage::addStandardSet(const QString& name, const QString& comment) {
    QSqlQuery q = exec("INSERT INTO std_rule_sets(name, comment) VALUES (?, ?) RETURNING set_id", {name, comment});
    // Returns 0 when no id came back.
    const int32_t id = q.next() ? q.value(0).toInt() : 0;
    q.finish();  // the insert completes (and commits) only when its statement ends
    return id;
}

bool Storage::addStandardPrefixes(int32_t setId, const QStringList& prefixes) {
    Transaction tx(*this);
    // Returns false and adds nothing when the set does not exist. ON CONFLICT DO NOTHING skips
    // prefixes the set already has, so re-sending a list is harmless.
    if (!exec("SELECT 1 FROM std_rule_sets WHERE set_id = ?", {setId}).next()) return false;
    for (const QString& p : prefixes)
        exec("INSERT INTO std_rule_prefixes(set_id, prefix) VALUES (?, ?) ON CONFLICT DO NOTHING", {setId, p});
    tx.commit();
    return true;
}

bool Storage::removeStandardSet(int32_t setId) {
    // The schema declares ON DELETE CASCADE from std_rule_prefixes and subscriptions to the set.
    // Returns true only if the set row existed.
    return exec("DELETE FROM std_rule_sets WHERE set_id = ?", {setId}).numRowsAffected() > 0;
}

}  // namespace hbs::server
