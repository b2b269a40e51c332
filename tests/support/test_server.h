#pragma once
// A real hbserver for a test: its own temporary database, a free loopback
// port, stopped when the object goes away.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class TestServer {
public:
    TestServer();
    ~TestServer();

    // Starts `hbserver serve` on a free port; returns false (and records the
    // reason in error()) when it does not come up.
    bool start();
    void stop();
    bool running() const;

    int port() const { return port_; }
    QString dbPath() const;
    QString dir() const { return dir_.path(); }
    QString error() const { return error_; }

    // Runs `hbserver <args...> --db <dbPath>` to completion; returns its exit
    // code and, when asked, what it printed (stdout and stderr together).
    int run(const QStringList& args, QString* output = nullptr);
    // Creates an account; returns false when hbserver refused.
    bool addOwner(const QString& login, const QString& password, const QString& email = "t@example.org");

    static QString serverPath();

private:
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> proc_;
    int port_ = 0;
    QString error_;
};

// Runs `hbserver <args...>` to completion; returns its exit code (-1 when it
// crashed or did not finish) and, when asked, what it printed (stdout and
// stderr together).
int runHbserver(const QStringList& args, QString* output = nullptr);
