#pragma once
// The scammer and genuine marks that all accounts share, and the
// caller-name directory. Numbers come normalised by the caller.
#include "store/rows.h"

#include <QDateTime>
#include <QPair>
#include <QString>
#include <QVector>

namespace hbs::server::store {

class Database;

class Marks {
public:
    explicit Marks(Database& db) : db_(db) {}

    // Reports of the account `ownerId` (0: support) count once per account.
    proto::MarkResult reportScammer(int32_t ownerId, const QString& number, const QDateTime& at);
    // `force` marks a number that too many accounts reported (support).
    proto::MarkResult markGenuine(int32_t ownerId, const QString& number, const QString& comment, const QDateTime& at,
                                  bool force = false);
    // Removes every report of the number / its genuine mark; false when there was none.
    bool removeScammer(const QString& number);
    bool removeGenuine(const QString& number);
    MarkInfo about(const QString& number);
    // Accounts that reported the number, with the time of each report.
    QVector<QPair<int32_t, QDateTime>> reports(const QString& number);

    // The caller-name directory. importCallerNames replaces or adds entries
    // in one transaction and returns how many.
    QString callerName(const QString& number);
    int importCallerNames(const QVector<QPair<QString, QString>>& entries);

private:
    Database& db_;
};

}  // namespace hbs::server::store
