#pragma once
// `hbserver copy`: a whole database into another, empty one, of either kind
// of store (for example from the embedded file to a shared server database).
#include <QString>
#include <QTextStream>

namespace hbs::server::admin {
// Rows per INSERT when copying into PostgreSQL (100 to 300 measured alike,
// 1,000 slower; see bench/README.md).
constexpr int CopyBatchRows = 100;

// Copies every table of the database `from` into `to` with bound
// parameters (into PostgreSQL CopyBatchRows rows per INSERT, into SQLite
// row by row), in dependency order, in one transaction on `to`: either
// all of it arrives or nothing does. `from` must be a database at the
// current schema version and is never changed; `to` is opened as the server
// opens a database (created when missing, brought to the current schema
// version) and must hold no account (whatever else a new database
// starts with, such as the standard rule sets, is replaced). The source is
// read in one read transaction, so a copy taken while serving is consistent;
// rows are streamed, never all held in memory. Ids stay as they were, and
// the destination's id sequences are moved past them, so that new rows get
// new ids. Prints the rows copied per table. ExitOk, or ExitFailed with a
// message on err.
int copy(const QString& from, const QString& to, QTextStream& out, QTextStream& err);
}  // namespace hbs::server::admin
