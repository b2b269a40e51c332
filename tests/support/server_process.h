#pragma once
// The one way tests and benchmarks run hbserver: a server process on a
// database and a free loopback port, and hbserver's other commands run to
// completion. Qt Core only, so that the benchmarks use it too.
#include <QByteArray>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// hbserver as this build made it.
QString hbserverPath();

// A server process, stopped when the object goes: `hbserver serve` on a
// database (or another program that announces its port as hbserver does).
// Its standard error, the server's log, goes to a file when one is set and
// is dropped otherwise.
class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess() { stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    void setLogFile(const QString& path) { logFile_ = path; }
    void setWorkingDirectory(const QString& dir) { proc_.setWorkingDirectory(dir); }

    // Starts `hbserver serve --db DB --listen 127.0.0.1 --port 0 EXTRA...` and
    // waits until it announces its port; false, with error() saying why,
    // when it ends or stays silent first.
    bool start(const QString& db, const QStringList& extraArgs = {});
    // Starts a program that prints "listening on ADDR:PORT" once it accepts
    // connections, and waits for that.
    bool startProgram(const QString& program, const QStringList& args);
    // Ends it: SIGTERM, then SIGKILL when it has not ended within 5 s.
    void stop();
    // Ends it at once, as a crash or a power cut would (SIGKILL).
    void kill();

    bool running() const { return proc_.state() != QProcess::NotRunning; }
    int port() const { return port_; }
    // The device interface's port (serve --device-port), 0 without one.
    int devicePort() const { return devicePort_; }
    qint64 pid() const { return pid_; }
    QString error() const { return error_; }
    // What it has written to its log file.
    QString log() const;
    // A line of its /proc/PID/status in kB (VmRSS, VmHWM, RssAnon ...), -1 when missing.
    long statusKb(const char* key) const;

private:
    QProcess proc_;
    QString logFile_;
    int port_ = 0;
    int devicePort_ = 0;
    qint64 pid_ = 0;
    QString error_;
};

// Reads what `proc` prints on standard output until it matches `announce`,
// whose first capture is a port number; returns the port, or 0 when the
// process ended or `ms` passed first. What was read is added to *seen.
int waitForAnnouncedPort(QProcess& proc, const QRegularExpression& announce, int ms, QByteArray* seen = nullptr);

// Runs `hbserver <args...>` to completion; returns its exit code (-1 when it
// crashed or did not finish within `ms`) and, when asked, what it printed
// (stdout and stderr together).
int runHbserver(const QStringList& args, QString* output = nullptr, int ms = 60000);

// A line of /proc/PID/status in kB, -1 when missing.
long procStatusKb(qint64 pid, const char* key);
