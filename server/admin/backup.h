#pragma once
// `hbserver backup`: a consistent copy of a live database file, and
// `hbserver restore`, which puts such a copy in the database's place.
#include <QString>
#include <QTextStream>

namespace hbs::server::admin {
// Writes a consistent copy of the database at `dbPath` to `outPath` with
// SQLite's VACUUM INTO, which reads inside one transaction and so sees every
// committed change, including those still in the write-ahead log, while the
// server goes on serving. The database must exist (nothing is created) and
// `outPath` must not (nothing is overwritten); the copy is owner-only.
// ExitOk, ExitFailed with a message on err.
int backup(const QString& dbPath, const QString& outPath, QTextStream& out, QTextStream& err);

// Replaces the database file `dbPath` by a consistent copy of the backup
// `backupPath`, keeping the database's owner and mode (a service's own user
// must open it again; a new database gets its folder's owner and mode 0600),
// and drops its write-ahead files. Refused while any process has the
// database open. The copy takes the database's place at once (rename), so
// a failure leaves the database as it was. ExitOk, or ExitFailed with a
// message on err.
int restore(const QString& backupPath, const QString& dbPath, QTextStream& out, QTextStream& err);
}  // namespace hbs::server::admin
