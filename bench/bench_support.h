#pragma once
// What the benchmarks that drive a real hbserver share besides the server
// process helper of the tests (tests/support/server_process.h).
#include "server_process.h"

#include <QString>
#include <QStringList>

namespace hbsbench {

// Runs `hbserver <args...>` to completion (seeding a million calls takes
// minutes; ten is only a ceiling); false, with what it printed on stderr,
// when it failed. *out receives what it printed.
bool runServer(const QStringList& args, QString* out = nullptr);

// CPU time (user + system) of a process so far, in seconds; 0 when unknown.
double processCpuSeconds(qint64 pid);

}  // namespace hbsbench
