#pragma once
// What the benchmarks that drive a real hbserver share: running one of its
// commands, starting a server process, reading a process's memory.
#include <QProcess>
#include <QString>
#include <QStringList>

namespace hbsbench {

// Runs `hbserver <args...>` to completion; false, with what it printed, when
// it failed. *out receives what it printed.
bool runServer(const QStringList& args, QString* out = nullptr);
// Starts `program <args...>` in `proc` (its standard error discarded) and
// waits for "listening on ADDR:PORT"; the port, or 0 when it did not come up.
int startListening(QProcess& proc, const QString& program, const QStringList& args);
// `hbserver serve` on the database, on a free loopback port.
int startServer(QProcess& proc, const QString& db, const QStringList& extraArgs = {});
// A line of /proc/PID/status, in kB (-1 when missing).
long procStatusKb(qint64 pid, const char* key);

}  // namespace hbsbench
