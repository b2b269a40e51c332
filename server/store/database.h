#pragma once
// The database engine under every area of the store: one connection (SQLite
// file or PostgreSQL URL) through QtSql, its kept statements, the dialect,
// transactions, and the reads that go through the database's own interface
// (SQLite's or libpq's) where QtSql costs more than the query. One Database
// per thread: a QtSql connection belongs to the thread that opened it.
// Unexpected database failures are thrown as StorageError; expected outcomes
// are result codes of the areas.
#include "store/dialect.h"

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct pg_conn;
struct pg_result;
struct sqlite3_stmt;

namespace hbs::server::store {

class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A statement broke a UNIQUE constraint: with several processes on one
// database, another one stored the same key first. The areas turn it into
// their duplicate result code.
class DuplicateError : public StorageError {
public:
    using StorageError::StorageError;
};

// The database cannot be reached: the connection broke or cannot be opened
// again. Every request meets the same until it is back.
class UnreachableError : public StorageError {
public:
    using StorageError::StorageError;
};

// Text columns are NOT NULL: a null QString is bound as the empty text.
QVariant text(const QString& s);

// The current row of a read (row.h, for the areas' own files).
class Row;

// A value bound to a read through the database's own interface: an integer,
// a text (held as UTF-8 for the read's length) or NULL.
class Bind {
public:
    Bind(int64_t v) : integer_(v) {}
    Bind(const QString& s) : text_(s.toUtf8()), kind_(Text) {}
    Bind(std::nullptr_t) : kind_(Null) {}
    bool isNull() const { return kind_ == Null; }
    bool isText() const { return kind_ == Text; }
    int64_t integer() const { return integer_; }
    const QByteArray& text() const { return text_; }

private:
    int64_t integer_ = 0;
    QByteArray text_;
    enum Kind { Integer, Text, Null } kind_ = Integer;
};

class Database {
public:
    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (creating when needed) the database and brings its schema up to
    // date. `location` is a file path (SQLite) or a postgresql:// URL. False
    // with a reason when the database cannot be opened or written.
    bool open(const QString& location, QString* error);
    void close();
    int schemaVersion();
    // Time limits for every connection this process opens from now on (a
    // server's; administrative commands run without): a statement's run and
    // a wait for a lock, in milliseconds. PostgreSQL ends a statement over
    // its limit; SQLite waits for a lock that long (its busy timeout).
    static void setTimeLimits(int statementMs, int lockMs);
    // Ends the reading of every statement left open, so the connection holds
    // no read snapshot between requests. Called after each request.
    void release();
    // The location open() was given (file path or URL), for work that opens
    // its own connection on another thread.
    QString location() const { return location_; }
    bool isPostgres() const { return dialect_.postgres(); }
    const Dialect& dialect() const { return dialect_; }
    // The connection itself, for work over whole tables (hbserver copy).
    QSqlDatabase connection() const { return db_; }

    // Runs a statement with its binds. Statements are prepared once per
    // connection and kept by their SQL text; the query returned shares the
    // kept statement, so read its rows before running the same SQL again.
    QSqlQuery exec(const QString& sql, const QVariantList& binds = {});

    // The reads of the hottest requests, with the SQL written once with ?
    // placeholders. `sql` must be a text that lives as
    // long as the program: its address keys the statement kept for it.
    //
    // The first row of a query, or false when there is none: on SQLite
    // through its own interface, the statement prepared once per connection
    // and reset right after the read (it holds no read snapshot between
    // requests); on PostgreSQL through libpq, prepared once per connection.
    bool first(const char* sql, std::initializer_list<Bind> binds, const std::function<void(const Row&)>& take);
    // Every row of a query, handed over one at a time through the database's
    // own interface, with no QVariant or QString per cell and, on
    // PostgreSQL, no result held whole in memory (a list may have a million
    // rows).
    void each(const char* sql, std::initializer_list<Bind> binds, const std::function<void(const Row&)>& take);
    // The same with binds made at run time.
    void each(const char* sql, const std::vector<Bind>& binds, const std::function<void(const Row&)>& take);

    // BEGIN IMMEDIATE ... COMMIT; rolled back when left without commit().
    class Transaction {
    public:
        explicit Transaction(Database& db);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();

    private:
        Database& db_;
        bool done_ = false;
    };

    // A request's reads in one snapshot. On SQLite a BEGIN (deferred) until
    // the scope ends: the reads share one read transaction instead of taking
    // the shared-memory index's lock and checking the write-ahead log each.
    // Nothing may be written inside it. On PostgreSQL nothing changes (a
    // BEGIN and COMMIT would cost two round trips).
    class ReadSnapshot {
    public:
        explicit ReadSnapshot(Database& db);
        ~ReadSnapshot();
        ReadSnapshot(const ReadSnapshot&) = delete;
        ReadSnapshot& operator=(const ReadSnapshot&) = delete;

    private:
        Database& db_;
        bool open_ = false;
    };

    // Settings of the database engines for the whole process, before its
    // first connection: SQLite keeps no memory statistics (they take one
    // process-wide lock on every allocation of every connection).
    static void configureProcess();

private:
    [[noreturn]] void fail(const QSqlError& e, const QString& sql);
    void reconnect();
    void applyTimeLimits();
    // The SQLite connection under QtSql's.
    sqlite3* sqliteHandle();
    // The statement kept for `sql` on the SQLite connection.
    sqlite3_stmt* sqliteStatement(const char* sql);
    // Runs a statement without binds or rows kept that way; SQLite's code.
    int stepOnce(const char* sql);
    // Finalizes the statements prepared through SQLite's own interface; before
    // the QtSql connection closes (SQLite does not close a connection with
    // statements left).
    void finalizeOwnStatements();
    void eachOf(const char* sql, const Bind* binds, size_t count, const std::function<void(const Row&)>& take);
    void eachPostgres(const char* sql, const Bind* binds, size_t count, const std::function<void(const Row&)>& take);
    bool firstPostgres(const char* sql, const Bind* binds, size_t count, const std::function<void(const Row&)>& take);
    // libpq: the connection with nothing left to read, the statement prepared
    // for `sql` on it (its name), and a failed result thrown.
    pg_conn* pgReady();
    const char* pgStatement(const char* sql);
    [[noreturn]] void pgFailed(pg_result* res, const char* sql);
    // A libpq failure thrown: UnreachableError when the connection is gone.
    [[noreturn]] void pgThrow(const std::string& why, const char* sql);

    static constexpr int MaxStatements = 256;
    QString connName_;
    QString location_;
    Dialect dialect_;
    QSqlDatabase db_;
    bool lost_ = false;  // the connection broke: opened again before the next statement
    std::unordered_map<QString, std::unique_ptr<QSqlQuery>> statements_;
    QList<QSqlQuery*> active_;                            // kept statements run since they were last ended
    std::unordered_map<const char*, sqlite3_stmt*> own_;  // prepared through SQLite's own interface
    std::unordered_map<const char*, std::string> pgPrepared_;  // named statements prepared through libpq
};

}  // namespace hbs::server::store
