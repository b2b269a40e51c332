/*
 * Gives each test its own database and hbserver process: a SQLite file in the temporary folder or,
 * when HBS_TEST_PG is set, a freshly created PostgreSQL database on that cluster. onCluster runs
 * administrative statements through a short-lived connection to the HBS_TEST_PG URL; testDatabase
 * uses it to create databases and dropTestDatabase to drop them. TestServer fills its database
 * location in its initializer and runs hbserver with --db pointing there. It stops the process
 * before dropping the database.
 */
#include "test_server.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <cstdio>

namespace {

bool isUrl(const QString& location) {
    // Only these two schemes mark a PostgreSQL location; anything else is treated as a SQLite file
    // path.
    return location.startsWith(QLatin1String("postgresql://")) || location.startsWith(QLatin1String("postgres://"));
}

// Runs one statement on the cluster's maintenance database.
bool onCluster(const QString& sql, QString* why) {
    static QAtomicInt counter;
    // Qt keys connections by name, so the counter suffix keeps concurrent or repeated calls from
    // colliding.
    const QString conn = QStringLiteral("hbs_test_admin%1").arg(counter.fetchAndAddRelaxed(1));
    bool ok = false;
    {
        // The inner scope ends the last QSqlDatabase handle before removeDatabase, which Qt
        // expects for a connection no longer in use.
        QSqlDatabase db = openTestDatabase(qEnvironmentVariable("HBS_TEST_PG"), conn);
        if (!db.isOpen()) {
            *why = db.lastError().text();
        } else {
            QSqlQuery q(db);
            ok = q.exec(sql);
            if (!ok) *why = q.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(conn);
    return ok;
}

}  // namespace

bool testOnPostgres() { return !qEnvironmentVariableIsEmpty("HBS_TEST_PG"); }

QString testDatabase(const QString& fileInDir) {
    if (!testOnPostgres()) return fileInDir;
    static QAtomicInt counter;
    // The process id plus a per-process counter makes names such as hbs_t_4242_1 for the second
    // database of process 4242.
    const QString name =
        QStringLiteral("hbs_t_%1_%2").arg(QCoreApplication::applicationPid()).arg(counter.fetchAndAddRelaxed(1));
    QString why;
    // A database left by an earlier program of the same process id goes first.
    if (!onCluster("CREATE DATABASE " + name, &why) &&
        (!onCluster("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)", &why) ||
         !onCluster("CREATE DATABASE " + name, &why))) {
        std::fprintf(stderr, "cannot create the test database %s: %s\n", qPrintable(name), qPrintable(why));
        return QString();
    }
    QUrl url(qEnvironmentVariable("HBS_TEST_PG"));
    // Only the path changes, so host, port and user of the cluster URL are kept.
    url.setPath(QLatin1Char('/') + name);
    return url.toString();
}

void dropTestDatabase(const QString& location) {
    if (!isUrl(location)) return;
    // A path "/hbs_t_4242_1" loses its leading slash to give the database name.
    const QString name = QUrl(location).path().mid(1);
    QString why;
    if (!onCluster("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)", &why))
        std::fprintf(stderr, "cannot drop the test database %s: %s\n", qPrintable(name), qPrintable(why));
}

QSqlDatabase openTestDatabase(const QString& location, const QString& connName) {
    // open() results are not checked here; callers test isOpen() on the returned connection.
    if (!isUrl(location)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connName);
        db.setDatabaseName(location);
        db.open();
        return db;
    }
    const QUrl url(location);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connName);
    // Parts missing from the URL are left unset, so the driver's defaults apply.
    if (!url.host().isEmpty()) db.setHostName(url.host());
    if (url.port() != -1) db.setPort(url.port());
    if (!url.userName().isEmpty()) db.setUserName(url.userName());
    db.setDatabaseName(url.path().mid(1));
    db.open();
    return db;
}

bool ageDevices(const QString& location) {
    bool ok = false;
    {
        // Scoped as in onCluster, so the fixed connection name can be removed afterwards.
        QSqlDatabase c = openTestDatabase(location, QStringLiteral("age"));
        QSqlQuery q(c);
        ok = q.exec(QStringLiteral("UPDATE devices SET added_at = 0"));
        c.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("age"));
    return ok;
}

// dir_ is declared before db_, so the folder exists when its path is taken here.
TestServer::TestServer() : db_(testDatabase(dir_.filePath("hb.db"))) {}

TestServer::~TestServer() {
    // Stopping comes first because the database may only be dropped once no server uses it.
    stop();
    dropTestDatabase(db_);
}

QString TestServer::dbPath() const { return db_; }

bool TestServer::start(const QStringList& extraArgs) {
    // Mail without an outbox of its own goes to the working directory.
    proc_.setWorkingDirectory(dir_.path());
    proc_.setLogFile(dir_.filePath("hbserver.log"));
    // Sign-up as on a private server: the code is shown, no mail needed.
    return proc_.start(dbPath(), QStringList{QStringLiteral("--signup"), QStringLiteral("open")} + extraArgs);
}

int TestServer::run(const QStringList& args, QString* output) {
    // --db goes after the caller's arguments.
    return runHbserver(args + QStringList{"--db", dbPath()}, output);
}

bool TestServer::addOwner(const QString& login, const QString& password, const QString& email) {
    return run({"add-owner", "--login", login, "--password", password, "--email", email}) == 0;
}
