/*
 * Reads and changes the standard rule sets (std_rule_sets, with digit prefixes in
 * std_rule_prefixes) and the per-device subscriptions to them. Callers pass the rule device id,
 * and every subscription query filters on it. Read methods fill StandardSet and StandardMatch
 * values. The subscription writers return proto::SubscriptionResult codes, and those that take an
 * action check it with validAction before touching the database.
 */
#include "store/standardsets.h"

#include "protocol/validity.h"
#include "store/covering.h"
#include "store/database.h"
#include "store/row.h"

#include <QSqlQuery>

namespace hbs::server::store {

using namespace hbs::proto;

QVector<StandardSet> StandardSets::all(int32_t ruleDeviceId) {
    QVector<StandardSet> sets;
    // The LEFT JOIN keeps unsubscribed sets, whose action comes back NULL; that NULL is what marks
    // a set as not subscribed.
    QSqlQuery q = db_.exec(
        "SELECT s.set_id, s.name, s.comment, d.action FROM std_rule_sets s"
        " LEFT JOIN subscriptions d ON d.set_id = s.set_id AND d.device_id = ?"
        " ORDER BY s.set_id",
        {ruleDeviceId});
    while (q.next()) {
        StandardSet s;
        s.id = q.value(0).toInt();
        s.name = q.value(1).toString();
        s.comment = q.value(2).toString();
        s.subscribed = !q.value(3).isNull();
        s.action = s.subscribed ? q.value(3).toInt() : 0;
        sets.append(s);
    }
    // Prefixes are read with one query per set, after the set query has been read to its end, each
    // list sorted by prefix.
    for (StandardSet& s : sets) {
        QSqlQuery p = db_.exec("SELECT prefix FROM std_rule_prefixes WHERE set_id = ? ORDER BY prefix", {s.id});
        while (p.next()) s.prefixes << p.value(0).toString();
    }
    return sets;
}

QVector<StandardMatch> StandardSets::matches(int32_t ruleDeviceId, const QString& number) {
    // Built once per process. coveringTextSlots supplies the placeholders of the IN list, which
    // must line up with the binds that coveringTextBinds returns after the device id.
    static const std::string sql = std::string(
                                       "SELECT s.set_id, s.name, p.prefix, d.action FROM subscriptions d"
                                       " JOIN std_rule_sets s ON s.set_id = d.set_id"
                                       " JOIN std_rule_prefixes p ON p.set_id = d.set_id"
                                       " WHERE d.device_id = ? AND p.prefix IN (") +
                                   coveringTextSlots() + ") ORDER BY s.set_id, p.prefix";
    QVector<StandardMatch> out;
    const std::vector<Bind> binds = coveringTextBinds(ruleDeviceId, number);
    // Without binds there is no prefix list to search, so the query is not run and nothing
    // matches.
    if (binds.empty()) return out;
    // One match per set: its prefix that covers the most digits.
    db_.each(sql.c_str(), binds, [&](const Row& row) {
        const QString prefix = row.text(2);
        // Rows found through the IN list are checked again with ruleCovers, and a prefix that
        // fails it is skipped.
        if (!ruleCovers(prefix, number)) return;
        const int32_t setId = row.integer(0);
        // ORDER BY set_id keeps a set's rows consecutive, so comparing with the last match is
        // enough to merge them. Example: set 5 with covering prefixes 12 and 1234 gives one match;
        // the 12 row creates it, and the 1234 row replaces the prefix because its matchDigits is
        // longer.
        if (!out.isEmpty() && out.last().setId == setId) {
            if (matchDigits(prefix).size() > matchDigits(out.last().prefix).size()) out.last().prefix = prefix;
            return;
        }
        StandardMatch m;
        m.setId = setId;
        m.setName = row.text(1);
        m.prefix = prefix;
        m.action = row.integer(3);
        out.append(m);
    });
    return out;
}

proto::SubscriptionResult StandardSets::subscription(int32_t ruleDeviceId, int32_t setId, int32_t* action,
                                                     QString* text) {
    QSqlQuery q = db_.exec("SELECT action, d2r_text FROM subscriptions WHERE device_id = ? AND set_id = ?",
                           {ruleDeviceId, setId});
    if (!q.next()) return subNotFound;
    // Either out pointer may be null, and it is then not written.
    if (action) *action = q.value(0).toInt();
    if (text) *text = q.value(1).toString();
    return subOk;
}

proto::SubscriptionResult StandardSets::subscribe(int32_t ruleDeviceId, int32_t setId, int32_t action,
                                                  const QString& text) {
    if (!validAction(action)) return subInvalid;
    Database::Transaction tx(db_);
    // Both checks read inside the transaction that the insert commits; a missing set is reported
    // before an existing subscription.
    if (!db_.exec("SELECT 1 FROM std_rule_sets WHERE set_id = ?", {setId}).next()) return subNotFound;
    if (db_.exec("SELECT 1 FROM subscriptions WHERE device_id = ? AND set_id = ?", {ruleDeviceId, setId}).next())
        return subDuplicate;
    try {
        db_.exec("INSERT INTO subscriptions(device_id, set_id, action, d2r_text) VALUES (?, ?, ?, ?)",
                 {ruleDeviceId, setId, action, text});
    } catch (const DuplicateError&) {
        return subDuplicate;
    }
    tx.commit();
    return subOk;
}

proto::SubscriptionResult StandardSets::changeSubscription(int32_t ruleDeviceId, int32_t setId, int32_t action) {
    if (!validAction(action)) return subInvalid;
    // Zero affected rows means the device has no subscription to that set.
    const int n = db_.exec("UPDATE subscriptions SET action = ? WHERE device_id = ? AND set_id = ?",
                           {action, ruleDeviceId, setId})
                      .numRowsAffected();
    return n > 0 ? subOk : subNotFound;
}

proto::SubscriptionResult StandardSets::unsubscribe(int32_t ruleDeviceId, int32_t setId) {
    const int n = db_.exec("DELETE FROM subscriptions WHERE device_id = ? AND set_id = ?", {ruleDeviceId, setId})
                      .numRowsAffected();
    return n > 0 ? subOk : subNotFound;
}

int32_t StandardSets::add(const QString& name, const QString& comment) {
    QSqlQuery q = db_.exec("INSERT INTO std_rule_sets(name, comment) VALUES (?, ?) RETURNING set_id", {name, comment});
    // Zero when the insert returned no row.
    const int32_t id = q.next() ? q.value(0).toInt() : 0;
    q.finish();  // the insert completes (and commits) only when its statement ends
    return id;
}

bool StandardSets::addPrefixes(int32_t setId, const QStringList& prefixes) {
    Database::Transaction tx(db_);
    if (!db_.exec("SELECT 1 FROM std_rule_sets WHERE set_id = ?", {setId}).next()) return false;
    for (const QString& p : prefixes)
        db_.exec("INSERT INTO std_rule_prefixes(set_id, prefix) VALUES (?, ?) ON CONFLICT DO NOTHING", {setId, p});
    tx.commit();
    return true;
}

bool StandardSets::remove(int32_t setId) {
    // False when no set had that id.
    return db_.exec("DELETE FROM std_rule_sets WHERE set_id = ?", {setId}).numRowsAffected() > 0;
}

}  // namespace hbs::server::store
