#include "store/database.h"

#include "store/row.h"
#include "store/schema.h"

#include <QAtomicInt>
#include <QSqlDriver>
#include <QSqlError>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace hbs::server::store {

QVariant text(const QString& s) { return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s); }

// ---- rows ----

QByteArray Row::bytes(int col) const {
    if (sqlite_) {
        const void* p = sqlite3_column_blob(sqlite_, col);
        return QByteArray::fromRawData(p ? static_cast<const char*>(p) : "",
                                       p ? sqlite3_column_bytes(sqlite_, col) : 0);
    }
    if (pg_) {
        size_t n = 0;
        unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(pg_, 0, col)), &n);
        const QByteArray out(reinterpret_cast<const char*>(raw), qsizetype(n));
        PQfreemem(raw);
        return out;
    }
    return qt_->value(col).toByteArray();
}

// ---- the connection ----

namespace {
QAtomicInt statementLimitMs{0};
QAtomicInt lockLimitMs{0};
}  // namespace

void Database::setTimeLimits(int statementMs, int lockMs) {
    statementLimitMs.storeRelaxed(statementMs);
    lockLimitMs.storeRelaxed(lockMs);
}

void Database::applyTimeLimits() {
    const int statementMs = statementLimitMs.loadRelaxed();
    const int lockMs = lockLimitMs.loadRelaxed();
    if (dialect_.postgres()) {
        if (statementMs > 0) exec(QStringLiteral("SET statement_timeout = %1").arg(statementMs));
        if (lockMs > 0) exec(QStringLiteral("SET lock_timeout = %1").arg(lockMs));
    } else if (lockMs > 0) {
        sqlite3_busy_timeout(sqliteHandle(), lockMs);
    }
}

Database::Database() {
    static QAtomicInt counter;
    connName_ = QStringLiteral("hbstore%1").arg(counter.fetchAndAddRelaxed(1));
}

Database::~Database() { close(); }

void Database::close() {
    finalizeOwnStatements();
    active_.clear();
    statements_.clear();
    if (db_.isValid()) db_.close();
    db_ = QSqlDatabase();
    if (QSqlDatabase::contains(connName_)) QSqlDatabase::removeDatabase(connName_);
}

bool Database::open(const QString& location, QString* error) {
    close();
    location_ = location;
    Kind kind = Kind::Sqlite;
    QString why;
    if (!openConnection(location, connName_, &db_, &kind, &why)) {
        if (error) *error = why;
        close();
        return false;
    }
    dialect_ = Dialect(kind);
    try {
        if (!dialect_.postgres()) {
            exec("PRAGMA foreign_keys = ON");
            // The log lists read far more than SQLite's default 2 MB page cache:
            // up to 64 MB per connection, filled only as pages are read.
            exec("PRAGMA cache_size = -65536");
            QSqlQuery q = exec("PRAGMA journal_mode = WAL");
            if (q.next() && q.value(0).toString().compare("wal", Qt::CaseInsensitive) != 0)
                throw StorageError("cannot switch the database to WAL mode");
        }
        applyTimeLimits();
        schema::bringUpToDate(*this);
        release();
    } catch (const StorageError& e) {
        if (error) *error = QString::fromUtf8(e.what());
        close();
        return false;
    }
    return true;
}

int Database::schemaVersion() {
    QSqlQuery q = exec("SELECT MAX(version) FROM schema_version");
    const int v = q.next() ? q.value(0).toInt() : 0;
    q.finish();  // SQLite changes no schema while a statement reads
    return v;
}

void Database::fail(const QSqlError& e, const QString& sql) {
    const std::string what = (e.text() + " in: " + sql).toStdString();
    if (dialect_.isUniqueViolation(e)) throw DuplicateError(what);
    if (dialect_.connectionLost(db_)) {
        lost_ = true;
        throw UnreachableError(what);
    }
    throw StorageError(what);
}

// The request that met a broken connection has failed; the next one opens
// it again (the database server restarted, or a fail-over happened).
void Database::reconnect() {
    // Whatever the lost connection had begun is gone with it.
    finalizeOwnStatements();
    active_.clear();
    statements_.clear();
    db_.close();
    if (!db_.open())
        throw UnreachableError(("cannot reconnect to the database: " + db_.lastError().text()).toStdString());
    lost_ = false;
    applyTimeLimits();
}

QSqlQuery Database::exec(const QString& sql, const QVariantList& binds) {
    if (lost_) reconnect();
    if (!dialect_.preparable(sql)) {
        // Transaction control and schema changes (PostgreSQL prepares only
        // queries and data changes): run as they are, every statement
        // ended first. Within a transaction (a lock taken, a table made)
        // it goes on; a BEGIN starts one.
        release();
        QSqlQuery q(db_);
        if (!binds.isEmpty()) throw StorageError(("no binds allowed in: " + sql).toStdString());
        if (!q.exec(dialect_.statement(sql))) fail(q.lastError(), sql);
        return q;
    }
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
        // SQL built from data would fill the cache without end; start afresh.
        if (statements_.size() >= MaxStatements) {
            release();
            active_.clear();
            statements_.clear();
        }
        auto q = std::make_unique<QSqlQuery>(db_);
        q->setForwardOnly(true);  // rows are read once, not cached by QtSql
        if (!q->prepare(dialect_.statement(sql))) fail(q->lastError(), sql);
        it = statements_.emplace(sql, std::move(q)).first;
    }
    QSqlQuery& q = *it->second;
    // A write left open (its row count and new id were read by now) would
    // keep COMMIT from completing; before COMMIT or ROLLBACK every statement
    // is ended.
    const bool ending = sql.startsWith(QLatin1String("COMMIT")) || sql.startsWith(QLatin1String("ROLLBACK"));
    for (qsizetype i = 0; i < active_.size();) {
        QSqlQuery* other = active_[i];
        if (other == &q || !other->isActive() || ending || !other->isSelect()) {
            if (other != &q && other->isActive()) other->finish();
            active_.removeAt(i);
        } else {
            ++i;
        }
    }
    for (int i = 0; i < binds.size(); ++i) q.bindValue(i, binds[i]);
    if (!q.exec()) {
        const QSqlError e = q.lastError();
        q.finish();
        fail(e, sql);
    }
    active_.append(&q);
    // A shallow copy: it shares the kept statement and its result.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return QSqlQuery(q);
    QT_WARNING_POP
}

void Database::release() {
    for (QSqlQuery* q : std::as_const(active_)) {
        if (q->isActive()) q->finish();
    }
    active_.clear();
}

sqlite3* Database::sqliteHandle() {
    const QVariant handle = db_.driver()->handle();
    sqlite3* h =
        qstrcmp(handle.typeName(), "sqlite3*") == 0 ? *static_cast<sqlite3* const*>(handle.constData()) : nullptr;
    if (!h) throw StorageError("no SQLite handle");
    return h;
}

sqlite3_stmt* Database::sqliteStatement(const char* sql) {
    sqlite3_stmt*& st = own_[sql];
    if (!st) {
        sqlite3* h = sqliteHandle();
        if (sqlite3_prepare_v3(h, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
            st = nullptr;
            own_.erase(sql);
            throw StorageError(std::string(sqlite3_errmsg(h)) + " in: " + sql);
        }
    }
    return st;
}

void Database::finalizeOwnStatements() {
    for (const auto& [sql, st] : own_) sqlite3_finalize(st);
    own_.clear();
    pgPrepared_.clear();  // they end with their connection
}

namespace {

// Binds, and on every way out resets, a statement kept through SQLite's own
// interface: a statement left stepping would hold its read snapshot (and
// SQLite's read lock) until the next request. Texts are bound without a
// copy: the binds outlive the run.
struct SqliteRun {
    SqliteRun(sqlite3_stmt* statement, const Bind* binds, size_t count) : st(statement) {
        for (size_t i = 0; i < count; ++i) {
            const Bind& b = binds[i];
            const int at = int(i) + 1;
            if (b.isNull())
                sqlite3_bind_null(st, at);
            else if (b.isText())
                sqlite3_bind_text(st, at, b.text().constData(), int(b.text().size()), SQLITE_STATIC);
            else
                sqlite3_bind_int64(st, at, b.integer());
        }
    }
    ~SqliteRun() {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }
    sqlite3_stmt* st;
};

// The binds as libpq's texts (null pointers for NULL).
struct PgParams {
    PgParams(const Bind* binds, size_t count) : numbers(count), values(count) {
        for (size_t i = 0; i < count; ++i) {
            const Bind& b = binds[i];
            if (b.isNull()) {
                values[i] = nullptr;
            } else if (b.isText()) {
                values[i] = b.text().constData();
            } else {
                std::snprintf(numbers[i].data(), numbers[i].size(), "%lld", static_cast<long long>(b.integer()));
                values[i] = numbers[i].data();
            }
        }
    }
    int count() const { return int(values.size()); }
    std::vector<std::array<char, 24>> numbers;
    std::vector<const char*> values;
};

}  // namespace

bool Database::first(const char* sql, std::initializer_list<Bind> binds, const std::function<void(const Row&)>& take) {
    if (dialect_.postgres()) return firstPostgres(sql, binds.begin(), binds.size(), take);
    Row row;
    // SQLite: on QtSql's connection, so inside a transaction it sees the
    // transaction's own writes like any other statement here. Read through
    // QtSql, a row of many columns costs several times the query itself:
    // the driver rebuilds the result's field list on every run.
    if (lost_) reconnect();
    sqlite3_stmt* st = sqliteStatement(sql);
    const SqliteRun run(st, binds.begin(), binds.size());
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) return false;
    if (rc != SQLITE_ROW) throw StorageError(std::string(sqlite3_errmsg(sqliteHandle())) + " in: " + sql);
    row.sqlite_ = st;
    take(row);
    return true;
}

const char* Database::pgStatement(const char* sql) {
    // Prepared once per connection under a name of its own.
    auto* conn = static_cast<PGconn*>(Dialect::pgConnection(db_));
    auto named = pgPrepared_.find(sql);
    if (named != pgPrepared_.end()) return named->second.c_str();
    const std::string name = "hbs_read_" + std::to_string(pgPrepared_.size());
    PGresult* res = PQprepare(conn, name.c_str(), Dialect::numbered(sql).constData(), 0, nullptr);
    if (PQresultStatus(res) != PGRES_COMMAND_OK) pgFailed(res, sql);
    PQclear(res);
    return pgPrepared_.emplace(sql, name).first->second.c_str();
}

void Database::pgFailed(PGresult* res, const char* sql) {
    auto* conn = static_cast<PGconn*>(Dialect::pgConnection(db_));
    const std::string why = res ? PQresultErrorMessage(res) : PQerrorMessage(conn);
    PQclear(res);
    pgThrow(why, sql);
}

void Database::pgThrow(const std::string& why, const char* sql) {
    if (dialect_.connectionLost(db_)) {
        lost_ = true;
        throw UnreachableError(why + " in: " + sql);
    }
    throw StorageError(why + " in: " + sql);
}

PGconn* Database::pgReady() {
    // QtSql reads a forward-only result row by row: what is left of the
    // last one ends here (release() left its statements without rows).
    if (lost_) reconnect();
    auto* conn = static_cast<PGconn*>(Dialect::pgConnection(db_));
    if (!conn) throw StorageError("no PostgreSQL connection");
    release();
    while (PGresult* rest = PQgetResult(conn)) PQclear(rest);
    return conn;
}

bool Database::firstPostgres(const char* sql, const Bind* binds, size_t count,
                             const std::function<void(const Row&)>& take) {
    // Through libpq on the connection QtSql opened: QtSql would turn each of
    // the row's columns into a QVariant and rebuild its field list per run.
    PGconn* conn = pgReady();
    const char* name = pgStatement(sql);
    const PgParams params(binds, count);
    PGresult* res = PQexecPrepared(conn, name, params.count(), params.values.data(), nullptr, nullptr, 0);
    if (PQresultStatus(res) != PGRES_TUPLES_OK) pgFailed(res, sql);
    struct Clear {
        PGresult* res;
        ~Clear() { PQclear(res); }
    } clear{res};
    if (PQntuples(res) == 0) return false;
    Row row;
    row.pg_ = res;
    take(row);
    return true;
}

void Database::each(const char* sql, std::initializer_list<Bind> binds, const std::function<void(const Row&)>& take) {
    eachOf(sql, binds.begin(), binds.size(), take);
}

void Database::each(const char* sql, const std::vector<Bind>& binds, const std::function<void(const Row&)>& take) {
    eachOf(sql, binds.data(), binds.size(), take);
}

void Database::eachOf(const char* sql, const Bind* binds, size_t count, const std::function<void(const Row&)>& take) {
    if (dialect_.postgres()) return eachPostgres(sql, binds, count, take);
    if (lost_) reconnect();
    sqlite3_stmt* st = sqliteStatement(sql);
    const SqliteRun run(st, binds, count);
    Row row;
    row.sqlite_ = st;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) take(row);
    if (rc != SQLITE_DONE) throw StorageError(std::string(sqlite3_errmsg(sqliteHandle())) + " in: " + sql);
}

void Database::eachPostgres(const char* sql, const Bind* binds, size_t count,
                            const std::function<void(const Row&)>& take) {
    // Through libpq on the connection QtSql opened (it has read every result
    // of its own by now), one row at a time.
    PGconn* conn = pgReady();
    const char* name = pgStatement(sql);
    const PgParams params(binds, count);
    if (!PQsendQueryPrepared(conn, name, params.count(), params.values.data(), nullptr, nullptr, 0) ||
        !PQsetSingleRowMode(conn)) {
        const std::string why = PQerrorMessage(conn);
        while (PGresult* rest = PQgetResult(conn)) PQclear(rest);
        pgThrow(why, sql);
    }
    // Every result is read, whatever happens, or the connection stays busy.
    struct Drain {
        PGconn* conn;
        PGresult* res = nullptr;
        ~Drain() {
            PQclear(res);
            while (PGresult* rest = PQgetResult(conn)) PQclear(rest);
        }
    } drain{conn};
    std::string failure;
    Row row;
    while ((drain.res = PQgetResult(conn))) {
        const ExecStatusType st = PQresultStatus(drain.res);
        if (st == PGRES_SINGLE_TUPLE) {
            row.pg_ = drain.res;
            take(row);
        } else if (st != PGRES_TUPLES_OK && failure.empty()) {
            failure = PQresultErrorMessage(drain.res);
        }
        PQclear(drain.res);
        drain.res = nullptr;
    }
    if (!failure.empty()) pgThrow(failure, sql);
}

// ---- transactions ----

Database::Transaction::Transaction(Database& db) : db_(db) { db_.exec("BEGIN IMMEDIATE"); }

Database::Transaction::~Transaction() {
    if (!done_) {
        db_.release();  // kept statements would keep the rollback from completing
        QSqlQuery q(db_.db_);
        q.exec("ROLLBACK");
    }
}

void Database::Transaction::commit() {
    db_.exec("COMMIT");
    done_ = true;
}

Database::ReadSnapshot::ReadSnapshot(Database& db) : db_(db) {
    if (db_.dialect_.postgres()) return;
    if (db_.lost_) db_.reconnect();
    db_.release();
    // Both statements kept through SQLite's own interface: QtSql would
    // prepare them again each time.
    if (db_.stepOnce("BEGIN") != SQLITE_DONE)
        throw StorageError(std::string(sqlite3_errmsg(db_.sqliteHandle())) + " in: BEGIN");
    open_ = true;
}

Database::ReadSnapshot::~ReadSnapshot() {
    if (!open_) return;
    // Read only: nothing to keep or undo, and nothing to throw from here.
    db_.release();
    try {
        db_.stepOnce("COMMIT");
    } catch (const StorageError&) {
    }
}

int Database::stepOnce(const char* sql) {
    sqlite3_stmt* st = sqliteStatement(sql);
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    return rc;
}

void Database::configureProcess() { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); }

}  // namespace hbs::server::store
