#pragma once
// The scammer and genuine marks that all accounts share, and the
// caller-name directory. Numbers come normalised by the caller.
//
// Every account's scammer report and genuine mark is kept, each with
// whether it counts (the caller decides, see reporterQualifies); only those
// that count weigh on a number. Support's genuine mark (owner 0, or an
// account's mark support kept) is the lasting word: reports of such a
// number are refused.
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

    // Reports of the account `ownerId` (0: support) count once per account;
    // a report made again replaces the account's earlier one. 8 when support
    // marked the number genuine, or the account itself did.
    proto::MarkResult reportScammer(int32_t ownerId, const QString& number, const QDateTime& at, bool counts = true);
    // Support's genuine mark; `force` marks a number that too many accounts reported.
    proto::MarkResult markGenuine(int32_t ownerId, const QString& number, const QString& comment, const QDateTime& at,
                                  bool force = false);
    // An account's genuine mark: one opinion beside the reports. 2 when the
    // number is genuine or the account marked it before; 12 when 3 or more
    // accounts' reports of it count.
    proto::MarkResult addGenuineOpinion(int32_t ownerId, const QString& number, const QString& comment,
                                        const QDateTime& at, bool counts);
    // Support keeps an account's genuine mark: it becomes support's, with its
    // comment. False when the account has no mark of the number.
    bool keepGenuineOpinion(const QString& number, int32_t ownerId, const QDateTime& at);
    // Whether the account has held a device since `heldSince` or before,
    // and one of its devices logged a call from the number.
    bool reporterQualifies(int32_t ownerId, const QString& number, const QDateTime& heldSince);

    // Removes every report of the number / its genuine marks; false when there was none.
    bool removeScammer(const QString& number);
    bool removeGenuine(const QString& number);
    // The marks of the number as the account `viewerId` sees them (-1: nobody's own).
    MarkInfo about(const QString& number, int32_t viewerId = -1);
    // Accounts that reported the number, with the time of each report and whether it counts.
    struct Report {
        int32_t ownerId;
        QDateTime at;
        bool counts;
    };
    QVector<Report> reports(const QString& number);
    QVector<GenuineOpinion> genuineOpinions(const QString& number);

    // The caller-name directory. importCallerNames replaces or adds entries
    // in one transaction and returns how many.
    QString callerName(const QString& number);
    int importCallerNames(const QVector<QPair<QString, QString>>& entries);

private:
    Database& db_;
};

}  // namespace hbs::server::store
