#pragma once
// `hbserver backup`: a consistent copy of a live database file.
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
}  // namespace hbs::server::admin
