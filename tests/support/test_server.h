#pragma once
// A real hbserver for a test: its own temporary database, a free loopback
// port, stopped when the object goes away.
//
// The database is a SQLite file in a temporary folder, or, when HBS_TEST_PG
// holds the URL of a PostgreSQL cluster where tests may create databases
// (scripts/with-postgres starts one), a fresh database on that cluster.
#include "server_process.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class TestServer {
public:
    TestServer();
    ~TestServer();

    // Starts `hbserver serve` on a free port; returns false (and records the
    // reason in error()) when it does not come up. Its log goes to
    // hbserver.log in dir(). `extraArgs` go to `hbserver serve` (TLS options ...).
    bool start(const QStringList& extraArgs = {});
    void stop() { proc_.stop(); }
    bool running() const { return proc_.running(); }

    int port() const { return proc_.port(); }
    // The device interface's port (0: no --device-port).
    int devicePort() const { return proc_.devicePort(); }
    // The --db value: a file path or a postgresql:// URL.
    QString dbPath() const;
    QString dir() const { return dir_.path(); }
    QString error() const { return proc_.error(); }
    qint64 pid() const { return proc_.pid(); }
    QString log() const { return proc_.log(); }

    // Runs `hbserver <args...> --db <dbPath>` to completion; returns its exit
    // code and, when asked, what it printed (stdout and stderr together).
    int run(const QStringList& args, QString* output = nullptr);
    // Creates an account; returns false when hbserver refused.
    bool addOwner(const QString& login, const QString& password, const QString& email = "t@example.org");

    static QString serverPath() { return hbserverPath(); }

private:
    QTemporaryDir dir_;
    QString db_;
    ServerProcess proc_;
};

// True when the test databases are PostgreSQL databases (HBS_TEST_PG set).
bool testOnPostgres();
// The --db value for a new test database: `fileInDir` (a path in the test's
// temporary folder) on SQLite; on PostgreSQL a new empty database of its own
// on the HBS_TEST_PG cluster, created here. Empty when that fails (the
// reason goes to stderr).
QString testDatabase(const QString& fileInDir);
// Drops a database testDatabase made (nothing for a file: its folder goes).
// Every server using it must have stopped.
void dropTestDatabase(const QString& location);
// A connection of the test's own to a test database, for tests that look
// into the tables; close it and remove it (QSqlDatabase::removeDatabase) after use.
QSqlDatabase openTestDatabase(const QString& location, const QString& connName);
// Makes every device of the test database old enough for its account's
// scammer reports and genuine marks to count; false when that failed.
bool ageDevices(const QString& location);

// A database made by testDatabase, dropped when the object goes.
class ScopedTestDatabase {
public:
    explicit ScopedTestDatabase(const QString& fileInDir) : location_(testDatabase(fileInDir)) {}
    ~ScopedTestDatabase() { dropTestDatabase(location_); }
    ScopedTestDatabase(const ScopedTestDatabase&) = delete;
    ScopedTestDatabase& operator=(const ScopedTestDatabase&) = delete;
    const QString& location() const { return location_; }

private:
    QString location_;
};
