/*
 * Opens the store's QtSql connection to a SQLite file or a PostgreSQL URL, and turns the store's
 * SQLite-written SQL and error checks into their PostgreSQL forms. openConnection chooses the Kind
 * from the location's scheme. A Dialect built with that Kind returns the SQLite form unchanged and
 * the PostgreSQL form otherwise. Apart from that Kind, no state is shared.
 */
#include "store/dialect.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QUrl>
#include <QUrlQuery>

#include <libpq-fe.h>

namespace hbs::server::store {

bool isDatabaseUrl(const QString& location) {
    return location.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           location.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

QString displayLocation(const QString& location) {
    // A file path is returned as given. For a URL, both a password query item and any password in
    // the user part are dropped.
    if (!isDatabaseUrl(location)) return location;
    QUrl url(location);
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("password"));
    url.setQuery(query);
    return url.toDisplayString(QUrl::RemovePassword);
}

namespace {

// postgresql://[user@][host][:port][/dbname][?param=value&...]; the
// parameters are libpq's (sslmode, connect_timeout, host for a socket
// folder ...). A password is never taken from the URL: it would show in the
// process list and in logs.
bool openPostgres(const QString& location, const QString& connName, QSqlDatabase* db, QString* error) {
    *db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connName);
    // StrictMode makes a malformed URL, such as one with a non-numeric port, invalid rather than
    // repaired, so it is refused with Qt's reason.
    const QUrl url(location, QUrl::StrictMode);
    if (!url.isValid()) {
        *error = QStringLiteral("not a database URL: %1").arg(url.errorString());
        return false;
    }
    if (!url.password().isEmpty()) {
        *error = QStringLiteral("the URL holds a password: put the password in PGPASSWORD or ~/.pgpass");
        return false;
    }
    if (!db->isValid()) {
        *error = QStringLiteral("Qt's PostgreSQL driver (QPSQL) is not installed");
        return false;
    }
    if (!url.host().isEmpty()) db->setHostName(url.host());
    if (url.port() != -1) db->setPort(url.port());
    if (!url.userName().isEmpty()) db->setUserName(url.userName());
    QString name = url.path();
    if (name.startsWith(QLatin1Char('/'))) name.remove(0, 1);
    if (!name.isEmpty()) db->setDatabaseName(name);
    QStringList options;
    // Keys and values may hold only these characters because the options are joined with ';' as
    // key=value pairs; a ';', '=' or space in a value could otherwise add or change options. Empty
    // values pass.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:@-]*$"));
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("password")) {
            *error = QStringLiteral("the URL holds a password: put the password in PGPASSWORD or ~/.pgpass");
            return false;
        }
        if (!plain.match(key).hasMatch() || !plain.match(value).hasMatch()) {
            *error = QStringLiteral("unusable URL parameter %1").arg(key);
            return false;
        }
        options << key + QLatin1Char('=') + value;
    }
    // A database host that does not answer is given up after a few seconds, not waited for.
    if (!QUrlQuery(url).hasQueryItem(QStringLiteral("connect_timeout"))) options << QStringLiteral("connect_timeout=5");
    db->setConnectOptions(options.join(QLatin1Char(';')));
    if (!db->open()) {
        *error = db->lastError().text();
        return false;
    }
    return true;
}

}  // namespace

bool openConnection(const QString& location, const QString& connName, QSqlDatabase* db, Kind* kind, QString* error) {
    QString why;
    bool ok;
    if (isDatabaseUrl(location)) {
        *kind = Kind::Postgres;
        // openPostgres always writes its reason to a local string, so `error` may be null; the
        // reason is copied out only on failure.
        ok = openPostgres(location, connName, db, &why);
    } else {
        *kind = Kind::Sqlite;
        *db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connName);
        db->setDatabaseName(location);
        // SQLite waits up to 5000 ms for another writer's lock before a statement fails as busy.
        db->setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        ok = db->open();
        if (!ok) why = db->lastError().text();
    }
    if (!ok && error) *error = why;
    return ok;
}

QString Dialect::schema(const QString& ddl) const {
    if (kind_ == Kind::Sqlite) return ddl;
    struct Word {
        QRegularExpression from;
        const char* to;
    };
    // Order matters: the AUTOINCREMENT key is rewritten before plain INTEGER, or INTEGER would
    // become BIGINT first and the key pattern would no longer match. "id INTEGER PRIMARY KEY
    // AUTOINCREMENT, t INTEGER" becomes "id SERIAL PRIMARY KEY, t BIGINT".
    static const Word words[] = {
        {QRegularExpression(QStringLiteral("\\bINTEGER PRIMARY KEY AUTOINCREMENT\\b")), "SERIAL PRIMARY KEY"},
        // Times are seconds since 1970: wider than PostgreSQL's INTEGER.
        {QRegularExpression(QStringLiteral("\\bINTEGER\\b")), "BIGINT"},
        {QRegularExpression(QStringLiteral("\\bBLOB\\b")), "BYTEA"},
        {QRegularExpression(QStringLiteral("\\bREAL\\b")), "DOUBLE PRECISION"},
        // Case-insensitive keys compare lower(...) through their own indexes.
        {QRegularExpression(QStringLiteral(" COLLATE NOCASE\\b")), ""},
        {QRegularExpression(QStringLiteral("\\(datetime\\('now'\\)\\)")),
         "(to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS'))"},
    };
    QString out = ddl;
    for (const Word& w : words) out.replace(w.from, QLatin1String(w.to));
    return out;
}

QString Dialect::statement(const QString& sql) const {
    // Only the exact text BEGIN IMMEDIATE is rewritten; any other statement passes as written.
    if (kind_ == Kind::Postgres && sql == QLatin1String("BEGIN IMMEDIATE")) return QStringLiteral("BEGIN");
    return sql;
}

QByteArray Dialect::numbered(const char* sql) {
    QByteArray out;
    int n = 0;
    // Each ? is replaced in order of appearance, so "a = ? AND b = ?" becomes "a = $1 AND b = $2".
    // That is why the store's SQL keeps ? out of quoted texts.
    for (const char* p = sql; *p; ++p) {
        if (*p == '?')
            out += '$' + QByteArray::number(++n);
        else
            out += *p;
    }
    return out;
}

bool Dialect::preparable(const QString& sql) const {
    if (kind_ == Kind::Sqlite) return true;
    // Only the statement's first word is tested, with case ignored; on PostgreSQL a statement
    // starting with anything else, such as CREATE or BEGIN, is reported as not preparable.
    for (const char* word : {"SELECT", "INSERT", "UPDATE", "DELETE", "WITH"})
        if (sql.startsWith(QLatin1String(word), Qt::CaseInsensitive)) return true;
    return false;
}

QStringList Dialect::lockSchema() const {
    // A transaction-scoped lock on a number of our own; BEGIN IMMEDIATE
    // serialises SQLite's writers already.
    if (kind_ == Kind::Postgres) return {QStringLiteral("SELECT pg_advisory_xact_lock(72451101)")};
    return {};
}

QString Dialect::tableExists() const {
    if (kind_ == Kind::Postgres)
        return QStringLiteral(
            "SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema()"
            " AND table_name = ?");
    return QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
}

QString Dialect::followIds(const QString& table, const QString& column) const {
    if (kind_ == Kind::Sqlite) return QString();
    // With false as the third argument, the next generated id is exactly MAX+1: with ids 1 to 40
    // stored the next insert gets 41, and an empty table restarts at 1. Table and column are
    // spliced into the text unquoted.
    return QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', '%2'), COALESCE(MAX(%2), 0) + 1, false) FROM %1")
        .arg(table, column);
}

bool Dialect::isUniqueViolation(const QSqlError& e) const {
    // The native error code is tested first; the database's message text also decides when the
    // code does not match.
    if (kind_ == Kind::Postgres)
        return e.nativeErrorCode() == QLatin1String("23505") ||
               e.databaseText().contains(QLatin1String("duplicate key value"));
    return e.nativeErrorCode() == QLatin1String("2067") || e.nativeErrorCode() == QLatin1String("1555") ||
           e.databaseText().contains(QLatin1String("UNIQUE constraint failed"));
}

bool Dialect::connectionLost(const QSqlDatabase& db) const {
    if (kind_ != Kind::Postgres) return false;
    if (!db.isOpen()) return true;  // QtSql closes it when it sees the server gone
    // A null libpq handle and a CONNECTION_BAD status both count as a lost connection.
    auto* conn = static_cast<PGconn*>(pgConnection(db));
    return !conn || PQstatus(conn) == CONNECTION_BAD;
}

void* Dialect::pgConnection(const QSqlDatabase& db) {
    if (!db.driver()) return nullptr;
    const QVariant handle = db.driver()->handle();
    // The type's name as Qt's meta-type system spells it.
    if (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0) return nullptr;
    return *static_cast<PGconn* const*>(handle.constData());
}

}  // namespace hbs::server::store
