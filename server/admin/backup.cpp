#include "admin/backup.h"

#include "admin/commandline.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hbs::server::admin {

namespace {

QString errnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

// Claims `path`: a new, empty file readable by the owner only. The reason
// when it cannot.
QString claimNewFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno == EEXIST ? QStringLiteral("the file exists already") : errnoText(errno);
    ::close(fd);
    return QString();
}

// Runs `work` on a connection to the SQLite file `path`; the reason of a
// failure, empty on success.
QString onSqlite(const QString& path, const QString& options, const std::function<QString(QSqlQuery&)>& work) {
    const QString conn = QStringLiteral("hbadminfile");
    QString why;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        db.setDatabaseName(path);
        db.setConnectOptions(options);
        if (!db.open()) {
            why = db.lastError().text();
        } else {
            QSqlQuery q(db);
            why = work(q);
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(conn);
    return why;
}

// Fills the empty file `outPath` with a consistent copy of the hbserver
// database `dbPath` (VACUUM INTO). The reason of a failure, empty on success.
QString vacuumInto(const QString& dbPath, const QString& outPath) {
    return onSqlite(dbPath, QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"), [&outPath](QSqlQuery& q) {
        // An empty or foreign file is not a database: refuse it rather than copy nothing.
        if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM schema_version")))
            return QStringLiteral("not an hbserver database: ") + q.lastError().text();
        if (!q.prepare(QStringLiteral("VACUUM INTO ?"))) return q.lastError().text();
        q.addBindValue(outPath);
        return q.exec() ? QString() : q.lastError().text();
    });
}

// Empty when no process has the database open (or it is no database at
// all); else why it is in use. A
// connection that takes the database for itself (exclusive locking) is
// refused while any other holds it open; on closing, the last connection
// moves the write-ahead log into the file and removes the -wal and -shm.
QString inUse(const QString& dbPath) {
    return onSqlite(dbPath, QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"), [](QSqlQuery& q) {
        if (q.exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE")) && q.exec(QStringLiteral("BEGIN EXCLUSIVE")) &&
            q.exec(QStringLiteral("ROLLBACK")))
            return QString();
        // SQLITE_BUSY or SQLITE_LOCKED; anything else (a damaged file) is no use.
        const QString code = q.lastError().nativeErrorCode();
        if (code != QLatin1String("5") && code != QLatin1String("6")) return QString();
        return QStringLiteral("the database is in use (stop the server first)");
    });
}

}  // namespace

int backup(const QString& dbPath, const QString& outPath, QTextStream& out, QTextStream& err) {
    if (!QFileInfo(dbPath).isFile()) {
        err << "hbserver: no database file " << dbPath << "\n";
        return ExitFailed;
    }
    // Claim the target first: an empty file of our own, readable by the owner
    // only (the copy holds password hashes). VACUUM INTO fills an empty file.
    if (const QString why = claimNewFile(outPath); !why.isEmpty()) {
        err << "hbserver: cannot create " << outPath << ": " << why << "\n";
        return ExitFailed;
    }
    if (const QString why = vacuumInto(dbPath, outPath); !why.isEmpty()) {
        QFile::remove(outPath);
        err << "hbserver: backup of " << dbPath << " failed: " << why << "\n";
        return ExitFailed;
    }
    out << "backed up " << dbPath << " to " << outPath << Qt::endl;
    return ExitOk;
}

int restore(const QString& backupPath, const QString& dbPath, QTextStream& out, QTextStream& err) {
    auto fail = [&err, &dbPath](const QString& why) {
        err << "hbserver: cannot restore " << dbPath << ": " << why << "\n";
        return ExitFailed;
    };
    if (!QFileInfo(backupPath).isFile()) return fail("no backup file " + backupPath);
    const QByteArray target = QFile::encodeName(dbPath);
    // The owner and mode to keep: the database's, else (none yet) its
    // folder's owner, owner-only.
    struct stat was {};
    const bool existed = ::stat(target.constData(), &was) == 0;
    if (!existed) {
        if (errno != ENOENT || ::stat(QFile::encodeName(QFileInfo(dbPath).absolutePath()).constData(), &was) != 0)
            return fail(errnoText(errno));
        was.st_mode = S_IRUSR | S_IWUSR;
    } else if (const QString why = inUse(dbPath); !why.isEmpty()) {
        return fail(why);
    }

    // The copy goes beside the database first, then takes its place at once.
    const QString staged = dbPath + QStringLiteral(".restoring");
    const QByteArray stagedName = QFile::encodeName(staged);
    if (const QString why = claimNewFile(staged); !why.isEmpty()) return fail("cannot create " + staged + ": " + why);
    QString why = vacuumInto(backupPath, staged);
    if (why.isEmpty() && ::chown(stagedName.constData(), was.st_uid, was.st_gid) != 0)
        why = QStringLiteral("cannot give the copy the database's owner: ") + errnoText(errno);
    if (why.isEmpty() && ::chmod(stagedName.constData(), was.st_mode & 07777) != 0)
        why = QStringLiteral("cannot give the copy the database's mode: ") + errnoText(errno);
    // Write-ahead files left by a server that did not close would be read
    // into the restored database.
    for (const char* suffix : {"-wal", "-shm"}) {
        const QByteArray side = target + suffix;
        if (why.isEmpty() && ::unlink(side.constData()) != 0 && errno != ENOENT)
            why = QStringLiteral("cannot remove %1: %2").arg(QFile::decodeName(side), errnoText(errno));
    }
    if (why.isEmpty() && std::rename(stagedName.constData(), target.constData()) != 0)
        why = QStringLiteral("cannot put the copy in place: ") + errnoText(errno);
    if (!why.isEmpty()) {
        QFile::remove(staged);
        return fail(why);
    }
    out << "restored " << dbPath << " from " << backupPath << Qt::endl;
    return ExitOk;
}

}  // namespace hbs::server::admin
