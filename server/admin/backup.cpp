#include "admin/backup.h"

#include "admin/commandline.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace hbs::server::admin {

int backup(const QString& dbPath, const QString& outPath, QTextStream& out, QTextStream& err) {
    if (!QFileInfo(dbPath).isFile()) {
        err << "hbserver: no database file " << dbPath << "\n";
        return ExitFailed;
    }
    // Claim the target first: an empty file of our own, readable by the owner
    // only (the copy holds password hashes). VACUUM INTO fills an empty file.
    const QByteArray target = QFile::encodeName(outPath);
    const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int e = errno;
        err << "hbserver: cannot create " << outPath << ": "
            << (e == EEXIST ? QStringLiteral("the file exists already") : QString::fromLocal8Bit(std::strerror(e)))
            << "\n";
        return ExitFailed;
    }
    ::close(fd);

    const QString conn = QStringLiteral("hbbackup");
    QString why;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        db.setDatabaseName(dbPath);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            why = db.lastError().text();
        } else {
            QSqlQuery q(db);
            // An empty or foreign file is not a database: refuse it rather than copy nothing.
            if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM schema_version")))
                why = QStringLiteral("not an hbserver database: ") + q.lastError().text();
            else if (!q.prepare(QStringLiteral("VACUUM INTO ?")))
                why = q.lastError().text();
            else {
                q.addBindValue(outPath);
                if (!q.exec()) why = q.lastError().text();
            }
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(conn);
    if (!why.isEmpty()) {
        QFile::remove(outPath);
        err << "hbserver: backup of " << dbPath << " failed: " << why << "\n";
        return ExitFailed;
    }
    out << "backed up " << dbPath << " to " << outPath << Qt::endl;
    return ExitOk;
}

}  // namespace hbs::server::admin
