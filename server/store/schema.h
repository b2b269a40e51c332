#pragma once
// The store's schema: every upgrade step in one ordered list, and the
// catalogue of the tables those steps make, which whatever works over whole
// tables reads (hbserver copy, the deletion of an account, moving the id
// sequences past copied rows).
#include <QStringList>
#include <QVector>

namespace hbs::server::store {

class Database;

// How the rows of a table belong to an account.
enum class Owned {
    No,        // shared, or kept by login id or address rather than by account
    ByOwner,   // owner_id is the account
    ByDevice,  // device_id is one of the account's devices
    MarkedBy,  // owner_id names the account that made a shared mark, which outlives it
};

struct TableInfo {
    const char* name;
    const char* idColumn;  // the generated id, or empty
    Owned owned;
};

namespace schema {

// Step N brings the schema from version N-1 to N; append new steps, never
// change a released one.
const QVector<QStringList>& steps();
// The version open() brings a database to.
int currentVersion();
// Every table of the schema, each after the tables it refers to.
const QVector<TableInfo>& tables();
// Tables that belong to the store itself, not to the data.
bool isStoreTable(const QString& name);

// Runs the steps a database lacks, in one transaction that one process at a
// time takes (a second process starting beside the first finds the schema
// made when it gets the lock), and makes the indexes that only speed up
// queries.
void bringUpToDate(Database& db);
// After rows were stored with explicit ids (a copy from another database):
// makes the next generated ids follow the largest stored.
void followIds(Database& db);

}  // namespace schema

}  // namespace hbs::server::store
