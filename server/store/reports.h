#pragma once
// E-mail report settings, the calls a report lists, and the claims of
// scheduled report mails.
#include "store/rows.h"

#include <QDateTime>
#include <QString>
#include <QVector>
#include <optional>

namespace hbs::server::store {

class Database;

class Reports {
public:
    explicit Reports(Database& db) : db_(db) {}

    std::optional<ReportSetting> setting(int32_t ownerId, int32_t kind);
    void put(const ReportSetting& s);
    // The enabled settings of every account, or of the login id when given.
    QVector<ReportSetting> enabled(const QString& loginId = QString());
    // The account's calls in [from, to), oldest first.
    QVector<ReportCall> calls(int32_t ownerId, const QDateTime& from, const QDateTime& to);
    // Claims one scheduled report mail (the account's report of this kind
    // for the named period, due on `day`, yyyy-mm-dd) for the calling
    // process; false when it was claimed already, by this process or another.
    bool claim(const QString& day, int32_t ownerId, int32_t kind, const QString& period);
    // Removes the claims of days before this one.
    void forgetClaims(const QString& day);

private:
    Database& db_;
};

}  // namespace hbs::server::store
