/*
 * Stores accounts, devices, the call log and rules in SQLite or PostgreSQL through one QtSql
 * connection per Storage object, and builds or upgrades the schema with numbered steps on open.
 * Nearly every statement goes through `exec`. It keeps one prepared query per SQL text and tracks
 * which results are still open. It ends them before transaction control, and it turns driver
 * errors into StorageError or DuplicateError. A lost connection is flagged there and opened again
 * by the next call. Hot reads skip QtSql: one device read on SQLite and the log lists on both
 * databases use sqlite3 or libpq directly on the same connection. Writes run inside a
 * `Transaction` and commit at the end; an early return skips `commit()`.
 */
#include "storage.h"
#include "storage_tx.h"

#include "protocol/vocabulary.h"

#include "protocol/dataset.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace hbs::server {
using namespace hbs::proto;

namespace {

// Numbered schema upgrade steps. Step N brings the schema from version N-1 to
// N; append new steps, never change a released one.
const QVector<QStringList>& upgradeSteps() {
    // Index v of this list is the step to schema version v+1; `upgradeSchema` runs the steps from
    // the stored version up to the last one. Steps 5 and 7 come from other Storage functions.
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
            " extra_text8 BLOB NOT NULL,"    // raw 8 bytes, passed through
            " extra_text80 BLOB NOT NULL,"   // raw 80 bytes, passed through
            " reserved BLOB NOT NULL)",      // raw 136 bytes, passed through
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
        Storage::markAndStandardSchema(),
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
        Storage::signInFailureSchema() + Storage::reportClaimSchema(),
    };
    return steps;
}

// Copies `len` bytes of the record, starting at `off`, into a byte array, whatever they contain.
QByteArray rawAt(const DeviceRec& r, int off, int len) {
    return QByteArray(reinterpret_cast<const char*>(r.data() + off), len);
}
// Pads the field first, with zero bytes in the reserved area and spaces elsewhere, then copies up
// to `len` bytes. Example: a 3-byte blob in the 8-byte field gives those 3 bytes and 5 spaces, and
// a longer blob is cut to 8. A null or empty value leaves only padding.
void putRaw(DeviceRec& r, int off, int len, const void* bytes, int size) {
    std::memset(r.data() + off, off == DeviceRec::ReservedOffset ? 0 : ' ', size_t(len));
    if (size > 0) std::memcpy(r.data() + off, bytes, size_t(qMin(len, size)));
}

void putRaw(DeviceRec& r, int off, int len, const QByteArray& b) { putRaw(r, off, len, b.constData(), int(b.size())); }

// The order must match DeviceColumnList exactly, because the values bind by position: 21 columns,
// from mac_addr through reserved.
QVariantList deviceColumns(const DeviceRec& r) {
    return {r.macAddr(),
            r.devName(),
            r.defaultAction(),
            r.phoneNo(),
            int(r.active()),
            r.masterDeviceId(),
            int(r.testScammers()),
            r.scammerAction(),
            r.countFilter(),
            r.timeFilter(),
            int(r.testWhoCalled()),
            r.whoCalledFilter(),
            r.utcOffset(),
            int(r.dlSavings()),
            int(r.exceptFlag()),
            r.exceptAction(),
            r.exceptFromTime(),
            r.exceptToTime(),
            rawAt(r, DeviceRec::ExtraText8Offset, DeviceRec::ExtraText8Width),
            rawAt(r, DeviceRec::ExtraText80Offset, DeviceRec::ExtraText80Width),
            rawAt(r, DeviceRec::ReservedOffset, DeviceRec::Size - DeviceRec::ReservedOffset)};
}

// Shared by the SELECT in `device()` (columns 0 to 20 there), the INSERT in `addDevice` and the
// SET clause that `updateDevice` builds by replacing each comma.
const char* const DeviceColumnList =
    "mac_addr, dev_name, default_action, phone_no, active, master_device_id, test_scammers,"
    " scammer_action, count_filter, time_filter, test_who_called, who_called_filter, utc_offset,"
    " dl_savings, except_flag, except_action, except_from, except_to, extra_text8, extra_text80,"
    " reserved";

}  // namespace

// The counter gives each Storage its own connection name, even when Storages are made on different
// threads, because QtSql keys its connections by name.
Storage::Storage() {
    static QAtomicInt counter;
    connName_ = QStringLiteral("hbstore%1").arg(counter.fetchAndAddRelaxed(1));
}

Storage::~Storage() { close(); }

// The order matters. SQLite's own statement is finalized and the cached queries are dropped before
// the connection closes, so nothing still uses it when `removeDatabase` runs. Calling this twice
// is harmless.
void Storage::close() {
    finalizeOwnStatements();
    active_.clear();
    statements_.clear();
    if (db_.isValid()) db_.close();
    db_ = QSqlDatabase();
    if (QSqlDatabase::contains(connName_)) QSqlDatabase::removeDatabase(connName_);
}

bool Storage::open(const QString& location, QString* error) {
    // Reopening starts from a clean state; every failure below calls `close()` again, so a failed
    // open leaves no connection behind.
    close();
    location_ = location;
    sql::Kind kind = sql::Kind::Sqlite;
    QString why;
    if (!sql::openConnection(location, connName_, &db_, &kind, &why)) {
        if (error) *error = why;
        close();
        return false;
    }
    dialect_ = sql::Dialect(kind);
    try {
        if (!dialect_.postgres()) {
            // Foreign keys are off by default in SQLite; the ON DELETE CASCADE clauses of the
            // schema need them on.
            exec("PRAGMA foreign_keys = ON");
            // The log lists read far more than SQLite's default 2 MB page cache:
            // up to 64 MB per connection, filled only as pages are read.
            exec("PRAGMA cache_size = -65536");
            QSqlQuery q = exec("PRAGMA journal_mode = WAL");
            if (q.next() && q.value(0).toString().compare("wal", Qt::CaseInsensitive) != 0)
                throw StorageError("cannot switch the database to WAL mode");
        }
        upgradeSchema();
        // Ends whatever results the schema check left open, so the first request starts with no
        // open statements.
        release();
    } catch (const StorageError& e) {
        if (error) *error = QString::fromUtf8(e.what());
        close();
        return false;
    }
    return true;
}

// Always throws. A unique-key violation becomes DuplicateError, which callers catch to report a
// row that was taken meanwhile. Any other error becomes StorageError, after flagging a lost
// connection. The message is the driver's text followed by " in: " and the SQL.
void Storage::fail(const QSqlError& e, const QString& sql) {
    const std::string what = (e.text() + " in: " + sql).toStdString();
    if (dialect_.isUniqueViolation(e)) throw DuplicateError(what);
    if (dialect_.connectionLost(db_)) lost_ = true;
    throw StorageError(what);
}

// The request that met a broken connection has failed; the next one opens
// it again (the database server restarted, or a fail-over happened).
void Storage::reconnect() {
    // Whatever the lost connection had begun is gone with it.
    finalizeOwnStatements();
    // The cached queries belong to the lost connection, so they are dropped and re-prepared on
    // their next use. `open()` reuses the settings the connection was made with.
    active_.clear();
    statements_.clear();
    db_.close();
    if (!db_.open()) throw StorageError(("cannot reconnect to the database: " + db_.lastError().text()).toStdString());
    lost_ = false;
}

// The flow is: reconnect when flagged, run unpreparable SQL directly, or else fetch or prepare the
// cached query, end conflicting results, bind, execute and hand back a shallow copy.
QSqlQuery Storage::exec(const QString& sql, const QVariantList& binds) {
    if (lost_) reconnect();
    if (!dialect_.preparable(sql)) {
        // Transaction control and schema changes (PostgreSQL prepares only
        // queries and data changes): run as they are, every statement
        // ended first. Within a transaction (a lock taken, a table made)
        // it goes on; a BEGIN starts one.
        release();
        QSqlQuery q(db_);
        // The unpreparable path cannot bind, so values passed with it are rejected, not ignored.
        if (!binds.isEmpty()) throw StorageError(("no binds allowed in: " + sql).toStdString());
        if (!q.exec(dialect_.statement(sql))) fail(q.lastError(), sql);
        return q;
    }
    // The cache key is the exact SQL text, so two spellings of one query are prepared separately.
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
        // SQL built from data would fill the cache without end; start afresh.
        if (statements_.size() >= MaxStatements) {
            // When the cache is full, it is emptied whole. Open results are ended first, because
            // the queries they belong to are about to be freed.
            release();
            active_.clear();
            statements_.clear();
        }
        auto q = std::make_unique<QSqlQuery>(db_);
        q->setForwardOnly(true);  // rows are read once, not cached by QtSql
        if (!q->prepare(dialect_.statement(sql))) fail(q->lastError(), sql);
        it = statements_.emplace(sql, std::move(q)).first;
    }
    // One query object serves each text. Running the same text again ends the rows of the earlier
    // call, so a caller cannot read two results of one SQL at the same time.
    QSqlQuery& q = *it->second;
    // A write left open (its row count and new id were read by now) would
    // keep COMMIT from completing; before COMMIT or ROLLBACK every statement
    // is ended.
    const bool ending = sql.startsWith(QLatin1String("COMMIT")) || sql.startsWith(QLatin1String("ROLLBACK"));
    // Only SELECT results that are still open and belong to other queries are kept. This query's
    // own earlier result, finished results and writes leave the list, and so does every result
    // when the statement is COMMIT or ROLLBACK. Entries still open among those are ended first.
    for (qsizetype i = 0; i < active_.size();) {
        QSqlQuery* other = active_[i];
        if (other == &q || !other->isActive() || ending || !other->isSelect()) {
            if (other != &q && other->isActive()) other->finish();
            active_.removeAt(i);
        } else {
            ++i;
        }
    }
    // Binds are positional: value i fills the i-th "?".
    for (int i = 0; i < binds.size(); ++i) q.bindValue(i, binds[i]);
    if (!q.exec()) {
        const QSqlError e = q.lastError();
        // The failed query is ended before `fail` throws, so it does not stay in an open state.
        q.finish();
        fail(e, sql);
    }
    // Tracked so that a later `exec` or `release()` can end it before transaction control.
    active_.append(&q);
    // A shallow copy: it shares the kept statement and its result.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return QSqlQuery(q);
    QT_WARNING_POP
}

// Ends every tracked open result; the unpreparable path calls this before running its statement,
// and so do `open` and `upgradeSchema`.
void Storage::release() {
    for (QSqlQuery* q : std::as_const(active_)) {
        if (q->isActive()) q->finish();
    }
    active_.clear();
}

// QtSql's SQLite driver gives its handle as a QVariant of type "sqlite3*". Any other driver, such
// as PostgreSQL's, makes this throw.
sqlite3* Storage::sqliteHandle() {
    const QVariant handle = db_.driver()->handle();
    sqlite3* h = qstrcmp(handle.typeName(), "sqlite3*") == 0 ? *static_cast<sqlite3* const*>(handle.constData()) : nullptr;
    if (!h) throw StorageError("no SQLite handle");
    return h;
}

// `deviceStmt_` becomes null, so the next `device()` prepares the statement again on the current
// connection.
void Storage::finalizeOwnStatements() {
    sqlite3_finalize(deviceStmt_);  // a no-op on none
    deviceStmt_ = nullptr;
}

// The number of upgrade steps is the newest version: with 7 steps a current database has version
// 7.
int Storage::currentSchemaVersion() { return int(upgradeSteps().size()); }

// MAX over an empty table is NULL, which reads as 0; a table with no rows counts as version 0.
int Storage::schemaVersion() {
    QSqlQuery q = exec("SELECT MAX(version) FROM schema_version");
    const int v = q.next() ? q.value(0).toInt() : 0;
    q.finish();  // SQLite changes no schema while a statement reads
    return v;
}

void Storage::upgradeSchema() {
    const auto& steps = upgradeSteps();
    bool known;
    {
        // The table test takes its name as a bind, so the same test runs on both databases through
        // the dialect.
        QSqlQuery q = exec(dialect_.tableExists(), {QStringLiteral("schema_version")});
        known = q.next();
        q.finish();
    }
    // An up-to-date schema skips the lock entirely, so servers opening a current database do not
    // queue behind one another.
    if (known && schemaVersion() >= steps.size()) {
        // PostgreSQL got its indexes with its schema; CREATE INDEX there
        // would hold up writers even when the index exists.
        if (!dialect_.postgres()) ensureIndexes();
        return;
    }
    release();
    // One transaction, one process at a time: a second process starting
    // beside the first finds the schema made when it gets the lock.
    Transaction tx(*this);
    // The version is read again after the lock is taken. A second process that waited finds the
    // steps done and runs none. Example: stored version 4 with 7 steps runs steps[4] to steps[6]
    // and inserts versions 5, 6 and 7, each right after its step.
    for (const QString& sql : dialect_.lockSchema()) exec(sql);
    exec(dialect_.schema("CREATE TABLE IF NOT EXISTS schema_version ("
                         " version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL DEFAULT (datetime('now')))"));
    for (int v = schemaVersion(); v < steps.size(); ++v) {
        for (const QString& sql : steps[v]) exec(dialect_.schema(sql));
        exec("INSERT INTO schema_version(version) VALUES (?)", {v + 1});
    }
    ensureIndexes();
    followIds();
    tx.commit();
}

// For each table with a generated id, runs the dialect's statement for that column; a dialect that
// returns empty text for a table is skipped.
void Storage::followIds() {
    static const std::pair<const char*, const char*> ids[] = {
        {"owners", "owner_id"}, {"devices", "device_id"}, {"calls", "log_id"},
        {"rules", "rule_id"},   {"std_rule_sets", "set_id"},
    };
    for (const auto& [table, column] : ids) {
        const QString sql = dialect_.followIds(QLatin1String(table), QLatin1String(column));
        if (!sql.isEmpty()) exec(sql);
    }
}

// Indexes that only make queries faster: made at open when missing, outside
// the numbered schema steps (dropping or adding one changes no data).
void Storage::ensureIndexes() {
    // Covers the log list (decided_by, owner_id, call_time range, newest
    // first) with every column it reads, so the rows come from the index in
    // order instead of one table look-up each.
    exec("CREATE INDEX IF NOT EXISTS calls_log_list ON calls(decided_by, owner_id, call_time, log_id,"
         " device_id, hb_action, phone_no, cid_name)");
}

// ---- owners ----

std::optional<Owner> Storage::ownerByLogin(const QString& loginId) {
    // Matches the login without regard to ASCII case through lower() on both sides, which the
    // index from step 6 serves. At most one row matches, since that index is unique.
    QSqlQuery q = exec("SELECT owner_id, login_id, email, pass_hash, active FROM owners WHERE lower(login_id) = lower(?)",
                       {loginId});
    if (!q.next()) return std::nullopt;
    Owner o;
    o.id = q.value(0).toInt();
    o.loginId = q.value(1).toString();
    o.email = q.value(2).toString();
    o.passHash = q.value(3).toString();
    o.active = q.value(4).toInt() != 0;
    return o;
}

// Returns 0 when the login exists in any case, whether it was found by the check or hit the unique
// index in a race; otherwise it returns the new owner_id.
int32_t Storage::addOwner(const QString& loginId, const QString& email, const QString& passHash, bool active) {
    Transaction tx(*this);
    if (exec("SELECT 1 FROM owners WHERE lower(login_id) = lower(?)", {loginId}).next()) return 0;
    int32_t id = 0;
    try {
        QSqlQuery q = exec("INSERT INTO owners(login_id, email, pass_hash, active) VALUES (?, ?, ?, ?)"
                           " RETURNING owner_id",
                           {loginId, email, passHash, int(active)});
        if (q.next()) id = q.value(0).toInt();
    } catch (const DuplicateError&) {
        return 0;  // another process added it since the check
    }
    tx.commit();
    return id;
}

// No row count is checked, so an unknown owner_id changes nothing and reports nothing.
void Storage::updateOwnerCredentials(int32_t ownerId, const QString& email, const QString& passHash,
                                     bool active) {
    Transaction tx(*this);
    exec("UPDATE owners SET email = ?, pass_hash = ?, active = ? WHERE owner_id = ?",
         {email, passHash, int(active), ownerId});
    tx.commit();
}

// ---- devices ----

std::optional<DeviceRec> Storage::device(int32_t ownerId, int32_t deviceId) {
    // Built once for all Storage objects. Both ids are in the WHERE clause, so a device of another
    // account reads as not found.
    static const QString sql = QStringLiteral("SELECT %1 FROM devices WHERE device_id = ? AND owner_id = ?")
                                   .arg(QLatin1String(DeviceColumnList));
    DeviceRec r;
    r.setDeviceId(deviceId);
    r.setOwnerId(ownerId);
    // PostgreSQL reads through `exec`; the value indices follow DeviceColumnList.
    if (dialect_.postgres()) {
        QSqlQuery q = exec(sql, {deviceId, ownerId});
        if (!q.next()) return std::nullopt;
        r.setMacAddr(q.value(0).toString());
        r.setDevName(q.value(1).toString());
        r.setDefaultAction(q.value(2).toInt());
        r.setPhoneNo(q.value(3).toString());
        r.setActive(q.value(4).toInt() != 0);
        r.setMasterDeviceId(q.value(5).toInt());
        r.setTestScammers(q.value(6).toInt() != 0);
        r.setScammerAction(q.value(7).toInt());
        r.setCountFilter(q.value(8).toInt());
        r.setTimeFilter(q.value(9).toInt());
        r.setTestWhoCalled(q.value(10).toInt() != 0);
        r.setWhoCalledFilter(q.value(11).toInt());
        r.setUtcOffset(q.value(12).toInt());
        r.setDlSavings(q.value(13).toInt() != 0);
        r.setExceptFlag(q.value(14).toInt() != 0);
        r.setExceptAction(q.value(15).toInt());
        r.setExceptFromTime(q.value(16).toInt());
        r.setExceptToTime(q.value(17).toInt());
        putRaw(r, DeviceRec::ExtraText8Offset, DeviceRec::ExtraText8Width, q.value(18).toByteArray());
        putRaw(r, DeviceRec::ExtraText80Offset, DeviceRec::ExtraText80Width, q.value(19).toByteArray());
        putRaw(r, DeviceRec::ReservedOffset, DeviceRec::Size - DeviceRec::ReservedOffset, q.value(20).toByteArray());
        return r;
    }

    // SQLite: through its own interface on QtSql's connection, the statement
    // prepared once. It runs on this connection, so inside a transaction it
    // sees the transaction's own writes like any other statement here.
    if (lost_) reconnect();
    // This path skips `exec`, so it checks the lost flag itself before taking the handle.
    sqlite3* h = sqliteHandle();
    // Prepared once per connection as a persistent statement; `close()` and `reconnect()` finalize
    // it and set it back to null.
    if (!deviceStmt_) {
        static const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v3(h, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &deviceStmt_,
                               nullptr) != SQLITE_OK)
            throw StorageError(std::string(sqlite3_errmsg(h)) + " in: " + utf8.toStdString());
    }
    sqlite3_stmt* st = deviceStmt_;
    // Reset on every way out: a statement left stepping would hold its read
    // snapshot (and SQLite's read lock) until the next request.
    const struct Reset {
        // Resetting and clearing binds in a destructor covers every return and every throw below.
        sqlite3_stmt* st;
        ~Reset() {
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
        }
    } reset{st};
    sqlite3_bind_int(st, 1, deviceId);
    sqlite3_bind_int(st, 2, ownerId);
    const int rc = sqlite3_step(st);
    // SQLITE_DONE on the first step means no row matched; any code other than SQLITE_ROW is an
    // error.
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) throw StorageError(std::string(sqlite3_errmsg(h)) + " in: " + sql.toStdString());
    auto text = [st](int col) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
        // A NULL column gives a null pointer and is read as empty text.
        return QString::fromUtf8(p, p ? sqlite3_column_bytes(st, col) : 0);
    };
    auto raw = [&r, st](int col, int off, int len) {
        const void* p = sqlite3_column_blob(st, col);
        putRaw(r, off, len, p, p ? sqlite3_column_bytes(st, col) : 0);
    };
    r.setMacAddr(text(0));
    r.setDevName(text(1));
    r.setDefaultAction(sqlite3_column_int(st, 2));
    r.setPhoneNo(text(3));
    r.setActive(sqlite3_column_int(st, 4) != 0);
    r.setMasterDeviceId(sqlite3_column_int(st, 5));
    r.setTestScammers(sqlite3_column_int(st, 6) != 0);
    r.setScammerAction(sqlite3_column_int(st, 7));
    r.setCountFilter(sqlite3_column_int(st, 8));
    r.setTimeFilter(sqlite3_column_int(st, 9));
    r.setTestWhoCalled(sqlite3_column_int(st, 10) != 0);
    r.setWhoCalledFilter(sqlite3_column_int(st, 11));
    r.setUtcOffset(sqlite3_column_int(st, 12));
    r.setDlSavings(sqlite3_column_int(st, 13) != 0);
    r.setExceptFlag(sqlite3_column_int(st, 14) != 0);
    r.setExceptAction(sqlite3_column_int(st, 15));
    r.setExceptFromTime(sqlite3_column_int(st, 16));
    r.setExceptToTime(sqlite3_column_int(st, 17));
    raw(18, DeviceRec::ExtraText8Offset, DeviceRec::ExtraText8Width);
    raw(19, DeviceRec::ExtraText80Offset, DeviceRec::ExtraText80Width);
    raw(20, DeviceRec::ReservedOffset, DeviceRec::Size - DeviceRec::ReservedOffset);
    return r;
}

// Ids come in ascending order, at most `limit` of them.
QVector<int32_t> Storage::deviceIds(int32_t ownerId, int limit) {
    QSqlQuery q = exec("SELECT device_id FROM devices WHERE owner_id = ? ORDER BY device_id LIMIT ?",
                       {ownerId, limit});
    QVector<int32_t> ids;
    while (q.next()) ids.append(q.value(0).toInt());
    return ids;
}

// The name must match exactly, case included. The result is 0 when the account has no device by
// that name.
int32_t Storage::deviceIdByName(int32_t ownerId, const QString& name) {
    QSqlQuery q = exec("SELECT device_id FROM devices WHERE owner_id = ? AND dev_name = ?", {ownerId, name});
    return q.next() ? q.value(0).toInt() : 0;
}

// `selfId` is 0 for a device not yet stored and is excluded from every "another device" test.
// Names are unique within an account, MAC addresses across all accounts, ignoring case. Masters go
// only one level deep: a master must be another device of the account that has no master itself,
// and a device that is already a master cannot get one.
DeviceResult Storage::checkDevice(int32_t ownerId, int32_t selfId, const DeviceRec& rec, QString* why) {
    const QString name = rec.devName();
    const QString mac = rec.macAddr();
    if (exec("SELECT 1 FROM devices WHERE owner_id = ? AND dev_name = ? AND device_id <> ?",
             {ownerId, name, selfId})
            .next()) {
        if (why) *why = QStringLiteral("device name \"%1\" exists in the account").arg(name);
        return devDuplicate;
    }
    if (!mac.isEmpty() &&
        exec("SELECT 1 FROM devices WHERE lower(mac_addr) = lower(?) AND mac_addr <> '' AND device_id <> ?",
             {mac, selfId})
            .next()) {
        if (why) *why = QStringLiteral("MAC address %1 belongs to another device").arg(mac);
        return devDuplicate;
    }
    const int32_t master = rec.masterDeviceId();
    if (master != -1) {
        QSqlQuery q = exec("SELECT master_device_id FROM devices WHERE device_id = ? AND owner_id = ?",
                           {master, ownerId});
        // `master == selfId` is checked after the query has run, so either a self-reference or an
        // unknown device gives devBadMaster.
        if (master == selfId || !q.next()) {
            if (why) *why = QStringLiteral("master device %1 is not another device of the account").arg(master);
            return devBadMaster;
        }
        const bool masterHasMaster = q.value(0).toInt() != -1;
        // Ends the read before the next query runs.
        q.finish();
        if (masterHasMaster) {
            if (why) *why = QStringLiteral("master device %1 has a master itself").arg(master);
            return devBadMaster;
        }
        // A device still being added cannot be anyone's master yet, so the test runs only for
        // stored devices.
        if (selfId != 0 && exec("SELECT 1 FROM devices WHERE master_device_id = ?", {selfId}).next()) {
            if (why) *why = QStringLiteral("device %1 is the master of others and cannot have a master").arg(selfId);
            return devBadMaster;
        }
    }
    return devOk;
}

DeviceResult Storage::addDevice(int32_t ownerId, DeviceRec& rec, QString* why) {
    Transaction tx(*this);
    // The check and the insert share one transaction. A row taken by another connection in between
    // still surfaces as DuplicateError below.
    const DeviceResult check = checkDevice(ownerId, 0, rec, why);
    if (check != devOk) return check;
    QVariantList binds{ownerId};
    binds += deviceColumns(rec);
    int32_t id = 0;
    try {
        // With the owner plus the 21 device columns there are 22 binds: one "?" and then 21 ", ?".
        QSqlQuery q = exec(QStringLiteral("INSERT INTO devices(owner_id, %1) VALUES (?%2) RETURNING device_id")
                               .arg(QLatin1String(DeviceColumnList), QString(", ?").repeated(binds.size() - 1)),
                           binds);
        if (q.next()) id = q.value(0).toInt();
    } catch (const DuplicateError&) {
        if (why) *why = QStringLiteral("device name \"%1\" or MAC address %2 was taken meanwhile").arg(rec.devName(), rec.macAddr());
        return devDuplicate;
    }
    tx.commit();
    // The caller's record gets the new id and the owner only on success.
    rec.setDeviceId(id);
    rec.setOwnerId(ownerId);
    return devOk;
}

DeviceResult Storage::updateDevice(int32_t ownerId, const DeviceRec& rec, QString* why) {
    Transaction tx(*this);
    const int32_t id = rec.deviceId();
    if (!exec("SELECT 1 FROM devices WHERE device_id = ? AND owner_id = ?", {id, ownerId}).next())
        return devNotFound;
    const DeviceResult check = checkDevice(ownerId, id, rec, why);
    if (check != devOk) return check;
    // Example: "mac_addr, dev_name" becomes "mac_addr = ?, dev_name = ?". The id and owner follow
    // as the WHERE binds.
    QString sets = QLatin1String(DeviceColumnList);
    sets.replace(QLatin1String(","), QLatin1String(" = ?,"));
    sets += QLatin1String(" = ?");
    QVariantList binds = deviceColumns(rec);
    binds << id << ownerId;
    try {
        exec(QStringLiteral("UPDATE devices SET %1 WHERE device_id = ? AND owner_id = ?").arg(sets), binds);
    } catch (const DuplicateError&) {
        if (why) *why = QStringLiteral("device name \"%1\" or MAC address %2 was taken meanwhile").arg(rec.devName(), rec.macAddr());
        return devDuplicate;
    }
    tx.commit();
    return devOk;
}

DeviceResult Storage::deleteDevice(int32_t ownerId, int32_t deviceId) {
    Transaction tx(*this);
    // With foreign keys on, deleting the device also removes its rules and the calls it received.
    QSqlQuery q = exec("DELETE FROM devices WHERE device_id = ? AND owner_id = ?", {deviceId, ownerId});
    if (q.numRowsAffected() != 1) return devNotFound;
    // Former slaves become stand-alone devices. Calls the deleted master had decided move back to
    // the device that received them.
    exec("UPDATE devices SET master_device_id = -1 WHERE master_device_id = ? AND owner_id = ?",
         {deviceId, ownerId});
    // The former slaves keep their calls, now in their own logs.
    exec("UPDATE calls SET decided_by = device_id WHERE decided_by = ? AND owner_id = ?", {deviceId, ownerId});
    tx.commit();
    return devOk;
}

// Finds the owner first, then reads through `device()`, so both databases share one read path.
std::optional<DeviceRec> Storage::deviceAnyOwner(int32_t deviceId) {
    QSqlQuery q = exec("SELECT owner_id FROM devices WHERE device_id = ?", {deviceId});
    if (!q.next()) return std::nullopt;
    const int32_t owner = q.value(0).toInt();
    q.finish();
    return device(owner, deviceId);
}

// ---- call log ----

namespace {

// Twelve placeholders, in the order `callColumns` gives its values.
const char* const InsertCall =
    "INSERT INTO calls(owner_id, device_id, decided_by, call_time, phone_no, cid_name, hb_action, rule,"
    " source, reason, name_override, demo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Text columns are NOT NULL: a null QString is stored as the empty text.
QVariant text(const QString& s) { return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s); }

// The call time is stored as whole seconds since the epoch.
QVariantList callColumns(int32_t ownerId, const LoggedCall& c, bool demo) {
    return {ownerId,      c.deviceId,   c.decidedBy,      c.at.toSecsSinceEpoch(), text(c.phoneNo), text(c.cidName),
            c.action,     text(c.rule), text(c.source),   text(c.reason),          text(c.nameOverride),
            int(demo)};
}

// Seconds since the epoch of a local midnight.
qint64 localMidnight(const QDate& day) { return QDateTime(day, QTime(0, 0)).toSecsSinceEpoch(); }

// "yyyy-mm-dd hh:nn:ss" of an instant in the server's local time, made here
// rather than by the database so that every database gives the same text.
// The offset from UTC is looked up once per quarter of an hour (zones change
// their offsets only on such boundaries): a long list costs one look-up for
// many rows.
class LocalTimeText {
public:
    // The offset is cached per 900-second span, with floor division so that negative times round
    // down: secs = -1 gives span -1, not 0. The minimum starting values make the first call
    // compute both the offset and the date. Example: local 3661 gives day 0 and 01:01:01. The
    // result points into `buf_` without a copy, so it is valid only until the next call and while
    // this object lives.
    QByteArray operator()(qint64 secs) {
        const qint64 span = secs >= 0 ? secs / 900 : (secs - 899) / 900;
        if (span != span_) {
            const time_t t = time_t(secs);
            struct tm tm {};
            localtime_r(&t, &tm);
            offset_ = tm.tm_gmtoff;
            span_ = span;
        }
        const qint64 local = secs + offset_;
        const qint64 days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
        if (days != day_) {
            day_ = days;
            putDate(days);
        }
        const unsigned daySecs = unsigned(local - days * 86400);
        put2(buf_ + 11, daySecs / 3600);
        put2(buf_ + 14, daySecs / 60 % 60);
        put2(buf_ + 17, daySecs % 60);
        return QByteArray::fromRawData(buf_, 19);
    }

private:
    static void put2(char* p, unsigned v) {
        p[0] = char('0' + v / 10 % 10);
        p[1] = char('0' + v % 10);
    }
    // "yyyy-mm-dd hh:nn:ss" with the date of `days` since 1970-01-01
    // (proleptic Gregorian calendar); the time is filled in per row.
    void putDate(qint64 days) {
        // Days are split into 400-year eras and a day within the era, with years counted from
        // March so that a leap day falls last. Example: days 0 gives era 4, doe 135080, yoe 369,
        // doy 306 and mp 10, hence d 1, m 1 and y 1970, that is 1970-01-01.
        days += 719468;
        const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
        const unsigned doe = unsigned(days - era * 146097);
        const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const unsigned mp = (5 * doy + 2) / 153;
        const unsigned d = doy - (153 * mp + 2) / 5 + 1;
        const unsigned m = mp < 10 ? mp + 3 : mp - 9;
        // The year is clamped to 0 through 9999 so it always fills four digits.
        const unsigned y = unsigned(qBound(qint64(0), qint64(yoe) + era * 400 + (m <= 2 ? 1 : 0), qint64(9999)));
        put2(buf_, y / 100);
        put2(buf_ + 2, y % 100);
        buf_[4] = '-';
        put2(buf_ + 5, m);
        buf_[7] = '-';
        put2(buf_ + 8, d);
        // The separators are written with the date; per row only the six time digits change.
        buf_[10] = ' ';
        buf_[13] = ':';
        buf_[16] = ':';
    }

    qint64 span_ = std::numeric_limits<qint64>::min();
    qint64 day_ = std::numeric_limits<qint64>::min();
    long offset_ = 0;
    char buf_[20] = {};
};

}  // namespace

// Returns the new log_id, or 0 if the insert gave back no row.
int32_t Storage::logCall(int32_t ownerId, const LoggedCall& call) {
    Transaction tx(*this);
    QSqlQuery q = exec(QLatin1String(InsertCall) + QLatin1String(" RETURNING log_id"), callColumns(ownerId, call, false));
    const int32_t id = q.next() ? q.value(0).toInt() : 0;
    tx.commit();
    return id;
}

// Newest first, with log_id breaking ties between calls of the same second. Only calls whose
// receiving device still exists come out, because of the join.
QVector<RecentCall> Storage::recentCalls(int32_t ownerId, int limit) {
    LocalTimeText local;
    QSqlQuery q = exec(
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
        r.timestamp = QString::fromLatin1(local(q.value(2).toLongLong()));
        r.action = q.value(3).toInt();
        r.phoneNo = q.value(4).toString();
        r.cidName = q.value(5).toString();
        r.devName = q.value(6).toString();
        rows.append(r);
    }
    return rows;
}

// Returns one row per day that has calls: age -6 is six days ago and 0 is today. Days without
// calls are missing. Actions 0, 1 and 2 are counted as connects, forwards and blocks.
QVector<DailyCount> Storage::dailyCounts(int32_t ownerId, const QDate& today) {
    // The local midnights are reckoned here; the database only sorts the
    // calls between them into days.
    QVariantList binds;
    // The first six binds are the local midnights of days -5 through 0. A call before the first is
    // age -6, and a call after the last is age 0. Example: yesterday at 15:00 is past midnight of
    // day -1 but before today's, so it is age -1. The last three binds are the owner and the range
    // from midnight of day -6 to tomorrow's midnight.
    for (int age = -5; age <= 0; ++age) binds << localMidnight(today.addDays(age));
    binds << ownerId << localMidnight(today.addDays(-6)) << localMidnight(today.addDays(1));
    QSqlQuery q = exec(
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

namespace {

// Many calls through one prepared statement (inside the caller's transaction).
void insertMany(const QSqlDatabase& db, int32_t ownerId, const QVector<LoggedCall>& calls, bool demo) {
    // A query of its own, outside `exec`'s cache, so errors here become a plain StorageError with
    // the driver's text and never DuplicateError or a lost flag.
    QSqlQuery q(db);
    if (!q.prepare(QLatin1String(InsertCall))) throw StorageError(q.lastError().text().toStdString());
    for (const LoggedCall& c : calls) {
        const QVariantList binds = callColumns(ownerId, c, demo);
        for (int i = 0; i < binds.size(); ++i) q.bindValue(i, binds[i]);
        if (!q.exec()) throw StorageError(q.lastError().text().toStdString());
    }
}

}  // namespace

int Storage::replaceDemoCalls(int32_t ownerId, const QVector<LoggedCall>& calls) {
    Transaction tx(*this);
    // Only this owner's calls marked as demo are removed, and the count removed is returned.
    const int removed = exec("DELETE FROM calls WHERE owner_id = ? AND demo = 1", {ownerId}).numRowsAffected();
    insertMany(db_, ownerId, calls, true);
    tx.commit();
    return removed;
}

int Storage::insertCalls(int32_t ownerId, const QVector<LoggedCall>& calls) {
    Transaction tx(*this);
    insertMany(db_, ownerId, calls, false);
    tx.commit();
    // Reports the number of calls given; any failed insert has thrown before this point.
    return int(calls.size());
}

QVector<LogRow> Storage::logRows(int32_t ownerId, int32_t logDeviceId, const QDateTime& since) {
    QVector<LogRow> rows;
    eachLogRow(ownerId, logDeviceId, since, [&rows](const LogRow& r) { rows.append(r); });
    return rows;
}

// A single LogRow is filled again for each row, so `take` sees each row only during its own call.
void Storage::eachLogRow(int32_t ownerId, int32_t logDeviceId, const QDateTime& since,
                         const std::function<void(const LogRow&)>& take) {
    LogRow r;
    eachLogRowText(ownerId, logDeviceId, since, [&r, &take](const LogRowText& t) {
        r.logId = t.logId;
        r.timestamp = QString::fromUtf8(t.timestamp);
        r.phoneNo = QString::fromUtf8(t.phoneNo);
        r.cidName = QString::fromUtf8(t.cidName);
        r.action = t.action;
        r.actDevName = QString::fromUtf8(t.actDevName);
        take(r);
    });
}

// Newest first, by decided_by, so a master's list holds its slaves' calls too. The text fields are
// views into the database's memory and the time converter's buffer, valid only during one call to
// `take`, which must copy what it keeps.
void Storage::eachLogRowText(int32_t ownerId, int32_t logDeviceId, const QDateTime& since,
                             const std::function<void(const LogRowText&)>& take) {
    static const char sql[] =
        "SELECT c.log_id, c.call_time, c.phone_no, c.cid_name, c.hb_action, d.dev_name"
        " FROM calls c JOIN devices d ON d.device_id = c.device_id"
        " WHERE c.decided_by = ? AND c.owner_id = ? AND c.call_time >= ?"
        " ORDER BY c.call_time DESC, c.log_id DESC";
    LocalTimeText local;
    LogRowText r;
    if (dialect_.postgres()) {
        eachLogRowTextPg(ownerId, logDeviceId, since, take);
        return;
    }
    // Through SQLite's own interface: the text comes as UTF-8 and goes out as
    // UTF-8, with no QVariant or QString per cell (a list may have a million
    // rows). The connection is the one QtSql opened.
    sqlite3* h = sqliteHandle();
    // Prepared on each call and finalized by the guard on every way out, including an exception
    // thrown from `take`.
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) != SQLITE_OK)
        throw StorageError(std::string(sqlite3_errmsg(h)) + " in: " + sql);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(st, sqlite3_finalize);
    sqlite3_bind_int(st, 1, logDeviceId);
    sqlite3_bind_int(st, 2, ownerId);
    sqlite3_bind_int64(st, 3, since.toSecsSinceEpoch());
    auto text = [st](int col) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
        // A NULL column becomes an empty view instead of a null pointer.
        return QByteArray::fromRawData(p ? p : "", p ? sqlite3_column_bytes(st, col) : 0);
    };
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        r.logId = sqlite3_column_int(st, 0);
        r.timestamp = local(sqlite3_column_int64(st, 1));
        r.phoneNo = text(2);
        r.cidName = text(3);
        r.action = sqlite3_column_int(st, 4);
        r.actDevName = text(5);
        take(r);
    }
    // Stepping ends with SQLITE_DONE unless an error stopped it, which is then thrown after the
    // rows already handed to `take`.
    if (rc != SQLITE_DONE) throw StorageError(std::string(sqlite3_errmsg(h)) + " in: " + sql);
}

// libpq runs one query at a time per connection, so first every statement QtSql left open is ended
// and every result still pending is read and cleared.
void Storage::eachLogRowTextPg(int32_t ownerId, int32_t logDeviceId, const QDateTime& since,
                               const std::function<void(const LogRowText&)>& take) {
    // Through libpq on the connection QtSql opened (it has read every result
    // of its own by now), one row at a time: the text comes as UTF-8 and goes
    // out as UTF-8, no QVariant or QString per cell, and no million-row
    // result held in memory.
    auto* conn = static_cast<PGconn*>(sql::Dialect::pgConnection(db_));
    if (!conn) throw StorageError("no PostgreSQL connection");
    // QtSql reads a forward-only result row by row: what is left of the
    // last one ends here (release() left its statements without rows).
    release();
    while (PGresult* rest = PQgetResult(conn)) PQclear(rest);
    static const char sql[] =
        "SELECT c.log_id, c.call_time, c.phone_no, c.cid_name, c.hb_action, d.dev_name"
        " FROM calls c JOIN devices d ON d.device_id = c.device_id"
        " WHERE c.decided_by = $1 AND c.owner_id = $2 AND c.call_time >= $3"
        " ORDER BY c.call_time DESC, c.log_id DESC";
    // The parameters go as text, since the null formats array means text for all three.
    const QByteArray p1 = QByteArray::number(logDeviceId), p2 = QByteArray::number(ownerId),
                     p3 = QByteArray::number(since.toSecsSinceEpoch());
    const char* params[3] = {p1.constData(), p2.constData(), p3.constData()};
    // Single-row mode must be set right after the send, before any result is read; if either call
    // fails, the pending results are cleared and the error is thrown.
    if (!PQsendQueryParams(conn, sql, 3, nullptr, params, nullptr, nullptr, 0) || !PQsetSingleRowMode(conn)) {
        const std::string why = PQerrorMessage(conn);
        while (PGresult* rest = PQgetResult(conn)) PQclear(rest);
        if (dialect_.connectionLost(db_)) lost_ = true;
        throw StorageError(why + " in: " + sql);
    }
    // Every result is read, whatever happens, or the connection stays busy.
    struct Drain {
        // The destructor clears the current result and reads off the rest, so an exception from
        // `take` leaves the connection idle.
        PGconn* conn;
        PGresult* res = nullptr;
        ~Drain() {
            PQclear(res);
            while (PGresult* rest = PQgetResult(conn)) PQclear(rest);
        }
    } drain{conn};
    LocalTimeText local;
    LogRowText r;
    // Views into the current result, valid only until it is cleared at the end of the loop pass.
    auto text = [&drain](int col) {
        return QByteArray::fromRawData(PQgetvalue(drain.res, 0, col), PQgetlength(drain.res, 0, col));
    };
    std::string failure;
    // Each PGRES_SINGLE_TUPLE result holds one row, and a final PGRES_TUPLES_OK with no rows ends
    // the set. Any other status keeps its first error message, and the loop still reads on so that
    // no result is left pending.
    while ((drain.res = PQgetResult(conn))) {
        const ExecStatusType st = PQresultStatus(drain.res);
        if (st == PGRES_SINGLE_TUPLE) {
            // The values come in text format, so the numbers are parsed from their decimal text.
            r.logId = int32_t(std::strtol(PQgetvalue(drain.res, 0, 0), nullptr, 10));
            r.timestamp = local(std::strtoll(PQgetvalue(drain.res, 0, 1), nullptr, 10));
            r.phoneNo = text(2);
            r.cidName = text(3);
            r.action = int32_t(std::strtol(PQgetvalue(drain.res, 0, 4), nullptr, 10));
            r.actDevName = text(5);
            take(r);
        } else if (st != PGRES_TUPLES_OK && failure.empty()) {
            failure = PQresultErrorMessage(drain.res);
        }
        PQclear(drain.res);
        drain.res = nullptr;
    }
    // The error is thrown only after every result has been read, with the lost flag set first if
    // the connection broke.
    if (!failure.empty()) {
        if (dialect_.connectionLost(db_)) lost_ = true;
        throw StorageError(failure + " in: " + sql);
    }
}

// The entry must belong to the owner and be either in the given device's log or a call that the
// requested device received. The decider becomes the record's device id and the receiver its
// acting device.
std::optional<LogRec> Storage::logEntry(int32_t ownerId, int32_t logDeviceId, int32_t requestedDeviceId,
                                        int32_t logId) {
    QSqlQuery q = exec(
        "SELECT decided_by, device_id, call_time, phone_no, cid_name, name_override, hb_action, rule, source"
        " FROM calls WHERE log_id = ? AND owner_id = ? AND (decided_by = ? OR device_id = ?)",
        {logId, ownerId, logDeviceId, requestedDeviceId});
    if (!q.next()) return std::nullopt;
    LogRec r;
    r.setDeviceId(q.value(0).toInt());
    r.setLogId(logId);
    r.setTimeStamp(toDayCount(QDateTime::fromSecsSinceEpoch(q.value(2).toLongLong())));
    r.setPhoneNo(q.value(3).toString());
    r.setCidName(q.value(4).toString());
    r.setNameOverride(q.value(5).toString());
    r.setAction(q.value(6).toInt());
    r.setRule(q.value(7).toString());
    r.setSource(q.value(8).toString());
    r.setActDeviceId(q.value(1).toInt());
    return r;
}

// ---- rules ----

namespace {

constexpr int RuleStampOff = RuleRec::TimeStampOffset, RuleReservedOff = RuleRec::ReservedOffset;

QByteArray ruleRaw(const RuleRec& r, int off, int len) {
    return QByteArray(reinterpret_cast<const char*>(r.data() + off), len);
}

// Zero-fills the field, then copies up to `len` bytes; a longer blob is cut and a shorter one
// padded with zeros.
void putRuleRaw(RuleRec& r, int off, int len, const QByteArray& b) {
    std::memset(r.data() + off, 0, size_t(len));
    std::memcpy(r.data() + off, b.constData(), size_t(qMin<int>(len, int(b.size()))));
}

// `ruleFromRow` reads these columns by position, 0 to 8, in this order.
const char* const RuleColumnList = "rule_id, device_id, rule, name_override, action, comment, active, time_stamp, reserved";

RuleRec ruleFromRow(const QSqlQuery& q) {
    RuleRec r;
    r.setRuleId(q.value(0).toInt());
    r.setDeviceId(q.value(1).toInt());
    r.setRule(q.value(2).toString());
    r.setNameOverride(q.value(3).toString());
    r.setAction(q.value(4).toInt());
    r.setComment(q.value(5).toString());
    r.setActive(q.value(6).toInt() != 0);
    putRuleRaw(r, RuleStampOff, 8, q.value(7).toByteArray());
    putRuleRaw(r, RuleReservedOff, RuleRec::Size - RuleReservedOff, q.value(8).toByteArray());
    return r;
}

}  // namespace

// Checks the rule text with `isDigits` and the action range 0 to 2. It is used by `addRule` and
// `updateRule`.
bool Storage::validRule(const RuleRec& rec, QString* why) {
    const QString digits = rec.rule();
    if (!isDigits(digits)) {
        if (why) *why = QStringLiteral("rule \"%1\" is not 1 to %2 decimal digits").arg(digits).arg(RuleRec::RuleWidth);
        return false;
    }
    if (rec.action() < 0 || rec.action() > 2) {
        if (why) *why = QStringLiteral("action %1 is not 0, 1 or 2").arg(rec.action());
        return false;
    }
    return true;
}

// A device with a master uses the master's rules and any other device its own. The result is 0
// when the device is not in the account.
int32_t Storage::ruleDevice(int32_t ownerId, int32_t deviceId) {
    QSqlQuery q = exec("SELECT master_device_id FROM devices WHERE device_id = ? AND owner_id = ?", {deviceId, ownerId});
    if (!q.next()) return 0;
    const int32_t master = q.value(0).toInt();
    return master > 0 ? master : deviceId;
}

RuleResult Storage::addRule(int32_t ruleDeviceId, RuleRec& rec, QString* why) {
    // Validation needs no database, so it runs before the transaction starts.
    if (!validRule(rec, why)) return ruleInvalid;
    Transaction tx(*this);
    // The check gives a clear message. The unique index on (device_id, rule) still catches a rule
    // added meanwhile, which is reported the same way below.
    if (exec("SELECT 1 FROM rules WHERE device_id = ? AND rule = ?", {ruleDeviceId, rec.rule()}).next()) {
        if (why) *why = QStringLiteral("device %1 has a rule %2 already").arg(ruleDeviceId).arg(rec.rule());
        return ruleDuplicate;
    }
    int32_t id = 0;
    try {
        QSqlQuery q =
            exec("INSERT INTO rules(device_id, rule, name_override, action, comment, active, time_stamp, reserved)"
                 " VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING rule_id",
                 {ruleDeviceId, text(rec.rule()), text(rec.nameOverride()), rec.action(), text(rec.comment()),
                  int(rec.active()), ruleRaw(rec, RuleStampOff, 8),
                  ruleRaw(rec, RuleReservedOff, RuleRec::Size - RuleReservedOff)});
        if (q.next()) id = q.value(0).toInt();
    } catch (const DuplicateError&) {
        if (why) *why = QStringLiteral("device %1 has a rule %2 already").arg(ruleDeviceId).arg(rec.rule());
        return ruleDuplicate;
    }
    tx.commit();
    rec.setRuleId(id);
    return ruleOk;
}

RuleResult Storage::updateRule(int32_t ruleDeviceId, const RuleRec& rec, QString* why) {
    Transaction tx(*this);
    // Existence is checked before validity, so a missing rule reports ruleNotFound even when the
    // new text would be invalid.
    if (!exec("SELECT 1 FROM rules WHERE rule_id = ? AND device_id = ?", {rec.ruleId(), ruleDeviceId}).next()) {
        if (why) *why = QStringLiteral("no rule %1 on device %2").arg(rec.ruleId()).arg(ruleDeviceId);
        return ruleNotFound;
    }
    if (!validRule(rec, why)) return ruleInvalid;
    if (exec("SELECT 1 FROM rules WHERE device_id = ? AND rule = ? AND rule_id <> ?",
             {ruleDeviceId, rec.rule(), rec.ruleId()})
            .next()) {
        if (why) *why = QStringLiteral("device %1 has another rule %2").arg(ruleDeviceId).arg(rec.rule());
        return ruleDuplicate;
    }
    try {
        exec("UPDATE rules SET rule = ?, name_override = ?, action = ?, comment = ?, active = ?, time_stamp = ?,"
             " reserved = ? WHERE rule_id = ? AND device_id = ?",
             {text(rec.rule()), text(rec.nameOverride()), rec.action(), text(rec.comment()), int(rec.active()),
              ruleRaw(rec, RuleStampOff, 8), ruleRaw(rec, RuleReservedOff, RuleRec::Size - RuleReservedOff),
              rec.ruleId(), ruleDeviceId});
    } catch (const DuplicateError&) {
        if (why) *why = QStringLiteral("device %1 has another rule %2").arg(ruleDeviceId).arg(rec.rule());
        return ruleDuplicate;
    }
    tx.commit();
    return ruleOk;
}

RuleResult Storage::deleteRule(int32_t ruleDeviceId, int32_t ruleId) {
    Transaction tx(*this);
    QSqlQuery q = exec("DELETE FROM rules WHERE rule_id = ? AND device_id = ?", {ruleId, ruleDeviceId});
    if (q.numRowsAffected() != 1) return ruleNotFound;
    tx.commit();
    return ruleOk;
}

std::optional<RuleRec> Storage::rule(int32_t ruleDeviceId, int32_t ruleId) {
    QSqlQuery q = exec(QStringLiteral("SELECT %1 FROM rules WHERE rule_id = ? AND device_id = ?")
                           .arg(QLatin1String(RuleColumnList)),
                       {ruleId, ruleDeviceId});
    if (!q.next()) return std::nullopt;
    return ruleFromRow(q);
}

QVector<RuleRec> Storage::rules(int32_t ruleDeviceId) {
    // The sort is on the rule text, so "12" comes before "2"; rule_id orders equal texts.
    QSqlQuery q = exec(QStringLiteral("SELECT %1 FROM rules WHERE device_id = ? ORDER BY rule, rule_id")
                           .arg(QLatin1String(RuleColumnList)),
                       {ruleDeviceId});
    QVector<RuleRec> out;
    while (q.next()) out.append(ruleFromRow(q));
    return out;
}

QVector<RuleRec> Storage::rulesMatching(int32_t ruleDeviceId, const QString& number) {
    // Every prefix of the number is a candidate; the unique index finds each.
    const int n = qMin<int>(int(number.size()), RuleRec::RuleWidth);
    // An empty number matches no rule. Example: "123" binds the device and "1", "12", "123" into
    // "IN (?, ?, ?)". Numbers are cut to RuleWidth, and matches come back in no set order.
    if (n == 0) return {};
    QVariantList binds{ruleDeviceId};
    for (int len = 1; len <= n; ++len) binds << number.left(len);
    QSqlQuery q = exec(QStringLiteral("SELECT %1 FROM rules WHERE device_id = ? AND rule IN (?%2)")
                           .arg(QLatin1String(RuleColumnList), QString(", ?").repeated(n - 1)),
                       binds);
    QVector<RuleRec> out;
    while (q.next()) out.append(ruleFromRow(q));
    return out;
}

void Storage::replaceRules(int32_t ruleDeviceId, const QVector<RuleRec>& list) {
    Transaction tx(*this);
    // All of the device's rules are replaced and get new ids. The list is stored without
    // `validRule`, and a rule repeated in it breaks the unique index and throws before the commit.
    exec("DELETE FROM rules WHERE device_id = ?", {ruleDeviceId});
    for (const RuleRec& r : list)
        exec("INSERT INTO rules(device_id, rule, name_override, action, comment, active, time_stamp, reserved)"
             " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
             {ruleDeviceId, text(r.rule()), text(r.nameOverride()), r.action(), text(r.comment()), int(r.active()),
              ruleRaw(r, RuleStampOff, 8), ruleRaw(r, RuleReservedOff, RuleRec::Size - RuleReservedOff)});
    tx.commit();
}

}  // namespace hbs::server
