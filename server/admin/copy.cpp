#include "admin/copy.h"

#include "admin/commandline.h"
#include "store/database.h"
#include "store/schema.h"

#include <QElapsedTimer>
#include <algorithm>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

namespace hbs::server::admin {

using store::Database;
using Table = store::TableInfo;

namespace {

bool isFile(const QString& location) { return !location.contains(QLatin1String("://")); }

struct Failure {
    QString why;
};

QSqlQuery run(const QSqlDatabase& db, const QString& sql, const QVariantList& binds = {}) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) throw Failure{q.lastError().text() + " in: " + sql};
    for (int i = 0; i < binds.size(); ++i) q.bindValue(i, binds[i]);
    if (!q.exec()) throw Failure{q.lastError().text() + " in: " + sql};
    return q;
}

qint64 scalar(const QSqlDatabase& db, const QString& sql, const QVariantList& binds = {}) {
    QSqlQuery q = run(db, sql, binds);
    return q.next() ? q.value(0).toLongLong() : 0;
}

// Into PostgreSQL each statement is a round trip, so rows go in multi-row
// INSERTs of CopyBatchRows (fewer when that many would pass the protocol's
// limit of 65,535 bound parameters). Into SQLite, which has no round trips,
// they did not pay: one row per statement (see bench/README.md).
constexpr int MaxBindParameters = 65535;

// Copies one table's rows; returns how many, and the highest id in *maxId.
// The rows are read one at a time and written `batch` rows per statement
// (a statement prepared once for a full batch, another for the last,
// shorter one), so no more than one batch is held in memory.
qint64 copyTable(const QSqlDatabase& src, const QSqlDatabase& dst, const Table& t, int maxBatch, qint64* maxId) {
    const QString name = QString::fromLatin1(t.name);
    const QSqlRecord rec = src.record(name);
    QStringList columns;
    for (int i = 0; i < rec.count(); ++i) columns << rec.fieldName(i);
    if (columns.isEmpty()) throw Failure{"the source has no table " + name};
    const QString list = columns.join(QLatin1String(", "));
    const QString idColumn = QString::fromLatin1(t.idColumn);
    const int idIndex = int(columns.indexOf(idColumn));
    const int n = int(columns.size());
    const int batch = std::max(1, std::min(maxBatch, MaxBindParameters / n));
    QSqlQuery read = run(src, QStringLiteral("SELECT %1 FROM %2%3")
                                  .arg(list, name, idColumn.isEmpty() ? QString() : " ORDER BY " + idColumn));
    const QString row = "(?" + QString(QStringLiteral(", ?")).repeated(n - 1) + ")";
    auto insertOf = [&](int rows) {
        QStringList values;
        for (int r = 0; r < rows; ++r) values << row;
        return QStringLiteral("INSERT INTO %1(%2) VALUES %3").arg(name, list, values.join(QLatin1String(", ")));
    };
    // What a failure names: the statement as of one row, and how many.
    auto shown = [&](int rows) { return insertOf(1) + (rows > 1 ? QStringLiteral(" (%1 rows)").arg(rows) : QString()); };
    auto prepared = [&](QSqlQuery& q, int rows) {
        if (!q.prepare(insertOf(rows))) throw Failure{q.lastError().text() + " in: " + shown(rows)};
    };
    QSqlQuery full(dst);  // prepared when a first batch is full: most tables are small
    bool fullPrepared = false;
    QVariantList pending;  // the rows of the batch being filled, cell by cell
    pending.reserve(batch * n);
    auto write = [&](QSqlQuery& q) {
        for (int i = 0; i < pending.size(); ++i) q.bindValue(i, pending[i]);
        if (!q.exec()) throw Failure{q.lastError().text() + " in: " + shown(int(pending.size() / n))};
        pending.clear();
    };
    qint64 rows = 0;
    *maxId = 0;
    while (read.next()) {
        for (int i = 0; i < n; ++i) pending << read.value(i);
        if (idIndex >= 0) *maxId = std::max(*maxId, read.value(idIndex).toLongLong());
        ++rows;
        if (pending.size() == batch * n) {
            if (!fullPrepared) prepared(full, batch);
            fullPrepared = true;
            write(full);
        }
    }
    if (read.lastError().isValid()) throw Failure{read.lastError().text() + " reading " + name};
    if (!pending.isEmpty()) {
        QSqlQuery tail(dst);
        prepared(tail, int(pending.size() / n));
        write(tail);
    }
    return rows;
}

// Moves the destination's id sequence of the table to `last`, so that the
// next new row gets last + 1.
void setSequence(Database& dest, const Table& t, qint64 last) {
    const QSqlDatabase dst = dest.connection();
    const QString name = QString::fromLatin1(t.name);
    if (dest.isPostgres()) {
        run(dst, "SELECT setval(pg_get_serial_sequence(?, ?), ?, ?)",
            {name, QString::fromLatin1(t.idColumn), std::max<qint64>(last, 1), last > 0});
    } else if (run(dst, "UPDATE sqlite_sequence SET seq = ? WHERE name = ?", {last, name}).numRowsAffected() == 0) {
        run(dst, "INSERT INTO sqlite_sequence(name, seq) VALUES (?, ?)", {name, last});
    }
}

// The id the source's sequence has handed out last: both stores keep it
// apart from the rows (an id whose row was deleted is not given again).
qint64 sourceSequence(Database& source, const Table& t) {
    const QString name = QString::fromLatin1(t.name);
    if (source.isPostgres())
        return scalar(source.connection(), "SELECT pg_sequence_last_value(pg_get_serial_sequence(?, ?)::regclass)",
                      {name, QString::fromLatin1(t.idColumn)});
    return scalar(source.connection(), "SELECT seq FROM sqlite_sequence WHERE name = ?", {name});
}

// Why a database file cannot be a copy's source, read without changing it
// (opening it as the server does would create or upgrade its schema); empty
// when it can.
QString unfitSource(const QString& path) {
    if (!QFileInfo(path).isFile()) return "no database file " + path;
    const QString conn = QStringLiteral("hbcopysource");
    QString why;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            why = db.lastError().text();
        } else {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) || !q.next())
                why = path + " is not an hbserver database";
            else if (q.value(0).toInt() != store::schema::currentVersion())
                why = QStringLiteral("%1 has schema version %2, this hbserver copies version %3; serve it with this "
                                     "hbserver once to bring it up to date")
                          .arg(path)
                          .arg(q.value(0).toInt())
                          .arg(store::schema::currentVersion());
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(conn);
    return why;
}

}  // namespace

int copy(const QString& from, const QString& to, QTextStream& out, QTextStream& err) {
    if (from == to || (isFile(from) && isFile(to) && QFileInfo(from).absoluteFilePath() == QFileInfo(to).absoluteFilePath())) {
        err << "hbserver: copy: the source and the destination are the same database\n";
        return ExitFailed;
    }
    if (isFile(from)) {
        if (const QString why = unfitSource(from); !why.isEmpty()) {
            err << "hbserver: copy: " << why << "\n";
            return ExitFailed;
        }
    }
    Database source, dest;
    QString why;
    if (!source.open(from, &why)) {
        err << "hbserver: copy: cannot open the source " << from << ": " << why << "\n";
        return ExitFailed;
    }
    if (!dest.open(to, &why)) {
        err << "hbserver: copy: cannot open the destination " << to << ": " << why << "\n";
        return ExitFailed;
    }
    QSqlDatabase src = source.connection();
    QSqlDatabase dst = dest.connection();
    const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    QStringList report;
    try {
        if (source.schemaVersion() != dest.schemaVersion())
            throw Failure{QStringLiteral("the source has schema version %1, this hbserver makes %2")
                              .arg(source.schemaVersion())
                              .arg(dest.schemaVersion())};
        source.release();
        dest.release();
        const qint64 accounts = scalar(dst, "SELECT COUNT(*) FROM owners");
        if (accounts > 0)
            throw Failure{QStringLiteral("the destination holds %1 account%2; copy only into an empty database")
                              .arg(accounts)
                              .arg(accounts == 1 ? "" : "s")};
        // Every table of the source must be one this copy knows.
        QStringList known;
        for (const Table& t : store::schema::tables()) known << QString::fromLatin1(t.name);
        for (const QString& name : src.tables())
            if (!store::schema::isStoreTable(name) && !known.contains(name))
                throw Failure{"the source has a table this hbserver does not know: " + name};

        // One read snapshot of the source; one transaction on the destination.
        if (!src.transaction()) throw Failure{"cannot begin reading the source: " + src.lastError().text()};
        if (source.isPostgres()) {
            // Not a statement PostgreSQL prepares: run as it is.
            QSqlQuery q(src);
            if (!q.exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ")))
                throw Failure{"cannot begin reading the source: " + q.lastError().text()};
        }
        if (!dst.transaction()) throw Failure{"cannot begin writing the destination: " + dst.lastError().text()};
        try {
            // What a new database starts with goes first (last tables first).
            const QVector<Table>& tables = store::schema::tables();
            for (auto it = tables.rbegin(); it != tables.rend(); ++it)
                run(dst, QStringLiteral("DELETE FROM %1").arg(QLatin1String(it->name)));
            const int batch = dest.isPostgres() ? CopyBatchRows : 1;
            for (const Table& t : tables) {
                qint64 maxId = 0;
                const qint64 rows = copyTable(src, dst, t, batch, &maxId);
                if (*t.idColumn) setSequence(dest, t, std::max(maxId, sourceSequence(source, t)));
                report << QStringLiteral("  %1: %2 rows").arg(QLatin1String(t.name)).arg(rows);
            }
            if (!dst.commit()) throw Failure{"cannot commit the copy: " + dst.lastError().text()};
        } catch (...) {
            dst.rollback();
            src.rollback();
            throw;
        }
        src.commit();
    } catch (const Failure& f) {
        err << "hbserver: copy from " << from << " to " << to << " failed, nothing copied: " << f.why << "\n";
        return ExitFailed;
    } catch (const store::StorageError& e) {
        err << "hbserver: copy from " << from << " to " << to << " failed, nothing copied: " << e.what() << "\n";
        return ExitFailed;
    }
    out << "copied " << from << " to " << to << QStringLiteral(" in %1 s").arg(double(clock.elapsed()) / 1000, 0, 'f', 1)
        << "\n";
    for (const QString& line : report) out << line << "\n";
    out.flush();
    return ExitOk;
}

}  // namespace hbs::server::admin
