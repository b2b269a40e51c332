#pragma once
// The e-mail reports: call detail (the period's calls) and call summary
// (calls per device and action, and the most frequent numbers), each a
// multipart mail with a plain-text and an HTML part.
#include "domain/mail.h"
#include "store/rows.h"

#include <QDateTime>
#include <QObject>
#include <QTextStream>

namespace hbs::server::store {
class Store;
}

namespace hbs::server::domain {

namespace reports {

struct Period {
    QDateTime from, to;  // [from, to)
    QString name;        // "Daily", "Weekly", "Monthly"
};

mail::Message compose(const store::OwnerAccount& owner, const store::ReportSetting& setting,
                      const QVector<store::ReportCall>& calls, const Period& period);

// The periods of a setting that are due on the day of `now` (daily every
// day, weekly on Mondays, monthly on the 1st), each ending at that day's
// start.
QVector<Period> duePeriods(const store::ReportSetting& s, const QDateTime& now);
// The one period an immediate run covers: the longest frequency chosen
// (month, week, day; a week when none), ending now.
Period immediatePeriod(const store::ReportSetting& s, const QDateTime& now);

// Sends the reports of the enabled settings (of one login id when given):
// immediately (`now` true) or those due today. Returns how many failed.
int run(store::Store& db, const QDateTime& now, bool immediate, const QString& loginId, QTextStream* out);

struct ScheduledRun {
    int sent = 0;
    int failed = 0;
    int claimedElsewhere = 0;  // claimed by another process, or by an earlier run of this day
};
// The scheduled run of the day of `now`: each due mail is claimed in the
// database before it is sent, so that of several server processes on one
// database exactly one sends it, and a process started again after a crash
// sends only what is left.
ScheduledRun runScheduled(store::Store& db, const QDateTime& now);

// While serving: once a day, at the first check at or after `hour` (local),
// runs the due reports on a thread of its own with its own connection to the
// database. Checks every minute.
void startScheduler(const QString& dbPath, int hour, QObject* parent);

}  // namespace reports

}  // namespace hbs::server::domain
