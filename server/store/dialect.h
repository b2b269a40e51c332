#pragma once
// What differs between the two databases hbserver runs on: SQLite (a file,
// the default) and PostgreSQL (a postgresql:// URL, for several hbserver
// processes on one database). Everything else in the store is SQL that
// both understand.
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

namespace hbs::server::store {

enum class Kind { Sqlite, Postgres };

// True for a --db value naming a PostgreSQL database (postgresql:// or postgres://).
bool isDatabaseUrl(const QString& location);

// Adds the connection `connName` for `location` (a file path or a URL) and
// opens it. False with the reason in `error` when the URL is unusable (a
// password in it, a bad port) or the database cannot be opened; the
// connection is added either way.
bool openConnection(const QString& location, const QString& connName, QSqlDatabase* db, Kind* kind, QString* error);

// The location as it may be shown in logs and messages.
QString displayLocation(const QString& location);

class Dialect {
public:
    explicit Dialect(Kind kind = Kind::Sqlite) : kind_(kind) {}
    Kind kind() const { return kind_; }
    bool postgres() const { return kind_ == Kind::Postgres; }

    // A schema statement, written for SQLite, in this database's words:
    // types, generated ids, case-insensitive columns, time defaults.
    QString schema(const QString& sqliteDdl) const;
    // A statement of the store in this database's words (only BEGIN
    // IMMEDIATE differs: PostgreSQL has no such form).
    QString statement(const QString& sql) const;
    // A statement written with ? placeholders as libpq takes it, with $1,
    // $2, ... in their place (the SQL of the store holds no ? in a text).
    static QByteArray numbered(const char* sql);
    // Whether the statement may go through a prepared statement
    // (PostgreSQL prepares only queries and data changes).
    bool preparable(const QString& sql) const;
    // Statements run at the start of a schema upgrade so that two processes
    // starting together upgrade one after the other.
    QStringList lockSchema() const;
    // A query that returns a row when the table exists.
    QString tableExists() const;
    // After rows were stored with explicit ids: the statement that makes
    // the next generated id of table.column follow the largest one (empty
    // for SQLite, whose ids always follow the largest).
    QString followIds(const QString& table, const QString& column) const;
    // Whether a failed statement broke a UNIQUE constraint or index.
    bool isUniqueViolation(const QSqlError& e) const;
    // Whether the connection is gone (a restarted or unreachable server):
    // PostgreSQL only; a SQLite file has no connection to lose.
    bool connectionLost(const QSqlDatabase& db) const;
    // libpq's connection (a PGconn*) under a PostgreSQL connection of QtSql;
    // null for anything else.
    static void* pgConnection(const QSqlDatabase& db);

private:
    Kind kind_;
};

}  // namespace hbs::server::store
