#include "store/schema.h"

#include "store/database.h"

#include <QSqlQuery>

namespace hbs::server::store {

namespace schema {

namespace {

QString quoted(const QString& t) {
    QString s = t;
    s.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

struct SeedSet {
    const char* name;
    const char* comment;
    const char* prefixes;  // blank-separated
};

// The standard rule sets a new database starts with, made from the public
// North American numbering plan.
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

// The statements of a step followed by those that fill in the seed sets.
QStringList withStandardSets(QStringList sql) {
    int id = 0;
    for (const SeedSet& s : SeedSets) {
        ++id;
        sql << QStringLiteral("INSERT INTO std_rule_sets(set_id, name, comment) VALUES (%1, %2, %3)")
                   .arg(id)
                   .arg(quoted(QString::fromUtf8(s.name)), quoted(QString::fromUtf8(s.comment)));
        QStringList values;
        for (const QString& p : QString::fromLatin1(s.prefixes).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            values << QStringLiteral("(%1, '%2')").arg(id).arg(p);
        sql << QStringLiteral("INSERT INTO std_rule_prefixes(set_id, prefix) VALUES ") + values.join(QLatin1Char(','));
    }
    return sql;
}

}  // namespace

const QVector<QStringList>& steps() {
    static const QVector<QStringList> steps = {
        // 1: owners and devices.
        {
            "CREATE TABLE owners ("
            " owner_id INTEGER PRIMARY KEY AUTOINCREMENT,"
            " login_id TEXT NOT NULL COLLATE NOCASE UNIQUE,"
            " email TEXT NOT NULL,"
            " pass_hash TEXT NOT NULL,"
            " active INTEGER NOT NULL DEFAULT 1,"
            " created_at TEXT NOT NULL DEFAULT (datetime('now')))",
            "CREATE TABLE devices ("
            " device_id INTEGER PRIMARY KEY AUTOINCREMENT,"
            " owner_id INTEGER NOT NULL REFERENCES owners(owner_id) ON DELETE CASCADE,"
            " mac_addr TEXT NOT NULL,"
            " dev_name TEXT NOT NULL,"
            " default_action INTEGER NOT NULL,"
            " phone_no TEXT NOT NULL,"
            " active INTEGER NOT NULL,"
            " master_device_id INTEGER NOT NULL DEFAULT -1,"
            " test_scammers INTEGER NOT NULL,"
            " scammer_action INTEGER NOT NULL,"
            " count_filter INTEGER NOT NULL,"
            " time_filter INTEGER NOT NULL,"
            " test_who_called INTEGER NOT NULL,"
            " who_called_filter INTEGER NOT NULL,"
            " utc_offset INTEGER NOT NULL,"
            " dl_savings INTEGER NOT NULL,"
            " except_flag INTEGER NOT NULL,"
            " except_action INTEGER NOT NULL,"
            " except_from INTEGER NOT NULL,"
            " except_to INTEGER NOT NULL,"
            " extra_text8 BLOB NOT NULL,"   // raw 8 bytes, passed through
            " extra_text80 BLOB NOT NULL,"  // raw 80 bytes, passed through
            " reserved BLOB NOT NULL)",     // raw 136 bytes, passed through
            "CREATE UNIQUE INDEX devices_owner_name ON devices(owner_id, dev_name)",
            "CREATE UNIQUE INDEX devices_mac ON devices(mac_addr COLLATE NOCASE) WHERE mac_addr <> ''",
            "CREATE INDEX devices_master ON devices(master_device_id)",
        },
        // 2: the call log. call_time is seconds since 1970-01-01 UTC;
        // device_id received the call, decided_by is the device whose log
        // holds it (a slave's master); demo marks calls made up by `demo`.
        {
            "CREATE TABLE calls ("
            " log_id INTEGER PRIMARY KEY AUTOINCREMENT,"
            " owner_id INTEGER NOT NULL,"
            " device_id INTEGER NOT NULL REFERENCES devices(device_id) ON DELETE CASCADE,"
            " decided_by INTEGER NOT NULL,"
            " call_time INTEGER NOT NULL,"
            " phone_no TEXT NOT NULL,"
            " cid_name TEXT NOT NULL,"
            " hb_action INTEGER NOT NULL,"
            " rule TEXT NOT NULL,"
            " source TEXT NOT NULL,"
            " reason TEXT NOT NULL,"
            " name_override TEXT NOT NULL,"
            " demo INTEGER NOT NULL DEFAULT 0)",
            "CREATE INDEX calls_owner_time ON calls(owner_id, call_time)",
            "CREATE INDEX calls_decider_time ON calls(decided_by, call_time)",
            "CREATE INDEX calls_device ON calls(device_id)",
        },
        // 3: private rules, one set per device (a slave uses its master's).
        // time_stamp and reserved are the record's raw bytes, kept as sent.
        {
            "CREATE TABLE rules ("
            " rule_id INTEGER PRIMARY KEY AUTOINCREMENT,"
            " device_id INTEGER NOT NULL REFERENCES devices(device_id) ON DELETE CASCADE,"
            " rule TEXT NOT NULL,"
            " name_override TEXT NOT NULL,"
            " action INTEGER NOT NULL,"
            " comment TEXT NOT NULL,"
            " active INTEGER NOT NULL,"
            " time_stamp BLOB NOT NULL,"
            " reserved BLOB NOT NULL)",
            "CREATE UNIQUE INDEX rules_device_rule ON rules(device_id, rule)",
        },
        // 4: accounts: names, backup address, a pending reset password; the
        // sign-up codes issued; the e-mail report settings. Times are seconds
        // since 1970-01-01 UTC.
        {
            "ALTER TABLE owners ADD COLUMN first_name TEXT NOT NULL DEFAULT ''",
            "ALTER TABLE owners ADD COLUMN last_name TEXT NOT NULL DEFAULT ''",
            "ALTER TABLE owners ADD COLUMN backup_email TEXT NOT NULL DEFAULT ''",
            "ALTER TABLE owners ADD COLUMN reset_hash TEXT NOT NULL DEFAULT ''",
            "ALTER TABLE owners ADD COLUMN reset_at INTEGER NOT NULL DEFAULT 0",
            "CREATE TABLE reg_codes ("
            " login_id TEXT NOT NULL COLLATE NOCASE,"
            " email TEXT NOT NULL COLLATE NOCASE,"
            " code TEXT NOT NULL,"
            " issued_at INTEGER NOT NULL)",
            "CREATE INDEX reg_codes_email ON reg_codes(email, issued_at)",
            "CREATE TABLE report_settings ("
            " owner_id INTEGER NOT NULL REFERENCES owners(owner_id) ON DELETE CASCADE,"
            " kind INTEGER NOT NULL,"
            " daily INTEGER NOT NULL, weekly INTEGER NOT NULL, monthly INTEGER NOT NULL,"
            " enabled INTEGER NOT NULL, rev_sort INTEGER NOT NULL, saved_at REAL NOT NULL,"
            " PRIMARY KEY (owner_id, kind))",
            "CREATE TABLE report_runs (run_day TEXT PRIMARY KEY)",
        },
        // 5: scammer and genuine marks, standard rule sets and subscriptions,
        // the caller-name directory; the decision's source texts.
        withStandardSets({
            "CREATE TABLE scammer_reports ("
            " phone_no TEXT NOT NULL,"
            " owner_id INTEGER NOT NULL,"     // 0: support
            " reported_at INTEGER NOT NULL,"  // seconds since 1970 UTC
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
        }),
        // 6: case-insensitive keys compared as lower(...) through indexes of
        // their own, which every database understands (SQLite's NOCASE and
        // lower() both fold ASCII only, so the keys stay unique as before).
        {
            "CREATE UNIQUE INDEX owners_login_lower ON owners(lower(login_id))",
            "DROP INDEX devices_mac",
            "CREATE UNIQUE INDEX devices_mac_lower ON devices(lower(mac_addr)) WHERE mac_addr <> ''",
            "DROP INDEX reg_codes_email",
            "CREATE INDEX reg_codes_email_lower ON reg_codes(lower(email), issued_at)",
        },
        // 7: failed sign-ins and the claims of scheduled report mails,
        // shared by every server process on the database.
        {
            "CREATE TABLE signin_failures ("
            " scope INTEGER NOT NULL,"  // 0: a login id (lower case), 1: a client address
            " subject TEXT NOT NULL,"
            " failures INTEGER NOT NULL,"
            " last_at INTEGER NOT NULL,"  // seconds since 1970 UTC
            " PRIMARY KEY (scope, subject))",
            "CREATE INDEX signin_failures_last ON signin_failures(last_at)",
            "CREATE TABLE report_claims ("
            " run_day TEXT NOT NULL,"  // yyyy-mm-dd, the day the mail was due
            " owner_id INTEGER NOT NULL,"
            " kind INTEGER NOT NULL,"
            " period TEXT NOT NULL,"  // Daily, Weekly, Monthly
            " PRIMARY KEY (run_day, owner_id, kind, period))",
        },
        // 8: the secrets of the units that ask for call decisions, kept as
        // the hex SHA-256 of the secret; issued_at in seconds since 1970 UTC.
        {
            "CREATE TABLE device_secrets ("
            " device_id INTEGER PRIMARY KEY REFERENCES devices(device_id) ON DELETE CASCADE,"
            " digest TEXT NOT NULL,"
            " issued_at INTEGER NOT NULL)",
        },
        // 9: the addresses each login id signed in from; when a device was
        // added; which scammer reports count (an account that has held a
        // device a while and received a call from the number); a client's
        // genuine mark becomes one account's opinion beside the reports,
        // and support's mark alone stays in genuine_numbers.
        {
            "CREATE TABLE signin_trust ("
            " login_key TEXT NOT NULL,"  // the login id in lower case
            " address TEXT NOT NULL,"
            " last_at INTEGER NOT NULL,"  // seconds since 1970 UTC
            " PRIMARY KEY (login_key, address))",
            "CREATE INDEX signin_trust_last ON signin_trust(last_at)",
            "ALTER TABLE devices ADD COLUMN added_at INTEGER NOT NULL DEFAULT 0",
            "ALTER TABLE scammer_reports ADD COLUMN counts INTEGER NOT NULL DEFAULT 1",
            "CREATE TABLE genuine_opinions ("
            " phone_no TEXT NOT NULL,"
            " owner_id INTEGER NOT NULL,"
            " comment TEXT NOT NULL,"
            " marked_at INTEGER NOT NULL,"
            " counts INTEGER NOT NULL,"
            " PRIMARY KEY (phone_no, owner_id))",
            "INSERT INTO genuine_opinions(phone_no, owner_id, comment, marked_at, counts)"
            " SELECT phone_no, owner_id, comment, marked_at, 1 FROM genuine_numbers WHERE owner_id <> 0",
            "DELETE FROM genuine_numbers WHERE owner_id <> 0",
        },
        // 10: codes that prove an address: who asked (the client address),
        // wrong tries, and for a new address of an account, the account and
        // which address (1 primary, 2 backup); the mails sent, for the
        // hourly limits; the addresses looked up without a scan.
        {
            "ALTER TABLE reg_codes ADD COLUMN client TEXT NOT NULL DEFAULT ''",
            "ALTER TABLE reg_codes ADD COLUMN tries INTEGER NOT NULL DEFAULT 0",
            "ALTER TABLE reg_codes ADD COLUMN owner_id INTEGER NOT NULL DEFAULT 0",
            "ALTER TABLE reg_codes ADD COLUMN field INTEGER NOT NULL DEFAULT 0",
            "CREATE INDEX reg_codes_client ON reg_codes(client, issued_at)",
            "CREATE INDEX reg_codes_issued ON reg_codes(issued_at)",
            "CREATE TABLE mail_sent ("
            " client TEXT NOT NULL,"  // the client address that caused it; '' for the server's own
            " target TEXT NOT NULL,"  // the recipient, lower case
            " sent_at INTEGER NOT NULL)",
            "CREATE INDEX mail_sent_client ON mail_sent(client, sent_at)",
            "CREATE INDEX mail_sent_target ON mail_sent(target, sent_at)",
            "CREATE INDEX mail_sent_at ON mail_sent(sent_at)",
            "CREATE INDEX owners_email_lower ON owners(lower(email))",
            "CREATE INDEX owners_backup_lower ON owners(lower(backup_email))",
        },
    };
    return steps;
}

int currentVersion() { return int(steps().size()); }

const QVector<TableInfo>& tables() {
    static const QVector<TableInfo> all = {
        {"owners", "owner_id", Owned::ByOwner},
        {"devices", "device_id", Owned::ByOwner},
        {"calls", "log_id", Owned::ByOwner},
        {"rules", "rule_id", Owned::ByDevice},
        {"reg_codes", "", Owned::No},  // an account's pending address codes go with it (Accounts::remove)
        {"mail_sent", "", Owned::No},
        {"report_settings", "", Owned::ByOwner},
        {"report_runs", "", Owned::No},
        // A record of the mails that went out, kept a while whoever they went to.
        {"report_claims", "", Owned::No},
        {"scammer_reports", "", Owned::ByOwner},
        {"genuine_numbers", "", Owned::MarkedBy},
        {"std_rule_sets", "set_id", Owned::No},
        {"std_rule_prefixes", "", Owned::No},
        {"subscriptions", "", Owned::ByDevice},
        {"device_secrets", "", Owned::ByDevice},
        {"caller_names", "", Owned::No},
        {"signin_failures", "", Owned::No},
        {"signin_trust", "", Owned::No},
        {"genuine_opinions", "", Owned::ByOwner},
    };
    return all;
}

bool isStoreTable(const QString& name) {
    return name == QLatin1String("schema_version") || name.startsWith(QLatin1String("sqlite_"));
}

namespace {

// Indexes that only make queries faster: made at open when missing, outside
// the numbered steps (dropping or adding one changes no data).
void ensureIndexes(Database& db) {
    // Covers the log list (decided_by, owner_id, call_time range, newest
    // first) with every column it reads, so the rows come from the index in
    // order instead of one table look-up each.
    db.exec(
        "CREATE INDEX IF NOT EXISTS calls_log_list ON calls(decided_by, owner_id, call_time, log_id,"
        " device_id, hb_action, phone_no, cid_name)");
}

}  // namespace

void bringUpToDate(Database& db) {
    const Dialect& dialect = db.dialect();
    bool known;
    {
        QSqlQuery q = db.exec(dialect.tableExists(), {QStringLiteral("schema_version")});
        known = q.next();
        q.finish();
    }
    if (known && db.schemaVersion() >= currentVersion()) {
        // PostgreSQL got its indexes with its schema; CREATE INDEX there
        // would hold up writers even when the index exists.
        if (!dialect.postgres()) ensureIndexes(db);
        return;
    }
    db.release();
    Database::Transaction tx(db);
    for (const QString& sql : dialect.lockSchema()) db.exec(sql);
    db.exec(
        dialect.schema("CREATE TABLE IF NOT EXISTS schema_version ("
                       " version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL DEFAULT (datetime('now')))"));
    for (int v = db.schemaVersion(); v < currentVersion(); ++v) {
        for (const QString& sql : steps()[v]) db.exec(dialect.schema(sql));
        db.exec("INSERT INTO schema_version(version) VALUES (?)", {v + 1});
    }
    ensureIndexes(db);
    followIds(db);
    tx.commit();
}

void followIds(Database& db) {
    for (const TableInfo& t : tables()) {
        if (!*t.idColumn) continue;
        const QString sql = db.dialect().followIds(QLatin1String(t.name), QLatin1String(t.idColumn));
        if (!sql.isEmpty()) db.exec(sql);
    }
}

}  // namespace schema

}  // namespace hbs::server::store
