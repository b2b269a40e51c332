/*
 * Builds and sends the call reports that owners set up, and runs them once a day. compose()
 * renders one period's calls as a plain-text and an HTML part, with a per-call table for kind 1
 * and otherwise per-device counts and the ten most frequent numbers. duePeriods() and
 * immediatePeriod() choose the time spans; send() walks the enabled settings, reads calls,
 * composes and delivers. startScheduler() checks each minute and runs the scheduled pass on its
 * own thread with its own Store; that pass claims each mail in the database first.
 */
#include "domain/reports.h"

#include "domain/log.h"
#include "protocol/clock.h"
#include "protocol/vocabulary.h"
#include "store/store.h"

#include <QHash>
#include <QThread>
#include <QTimer>
#include <algorithm>

namespace hbs::server::domain {

using namespace hbs::proto;
using store::OwnerAccount;
using store::ReportCall;
using store::ReportSetting;

namespace reports {

namespace {

// Kind 1 is the detail report; every other value gives the summary.
QString kindTitle(int32_t kind) { return kind == 1 ? QStringLiteral("Call Detail") : QStringLiteral("Call Summary"); }

QString stamp(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd hh:mm")); }

const char* const Style =
    "body{font-family:sans-serif;color:#222}h2{margin:0 0 4px}p.period{margin:0 0 12px;color:#555}"
    "table{border-collapse:collapse;margin-bottom:16px}th,td{border:1px solid #bbb;padding:3px 8px;text-align:left}"
    "th{background:#e8eef5}td.n{text-align:right}";

// Every header and cell is HTML-escaped. A true entry in `numeric` right-aligns that column
// through the "n" class.
QString htmlTable(const QStringList& head, const QVector<QStringList>& rows, const QVector<bool>& numeric = {}) {
    QString h = QStringLiteral("<table><tr>");
    for (const QString& c : head) h += "<th>" + mail::escapeHtml(c) + "</th>";
    h += "</tr>";
    for (const QStringList& row : rows) {
        h += "<tr>";
        for (int i = 0; i < row.size(); ++i)
            h += (i < numeric.size() && numeric[i] ? QStringLiteral("<td class=\"n\">") : QStringLiteral("<td>")) +
                 mail::escapeHtml(row[i]) + "</td>";
        h += "</tr>";
    }
    return h + "</table>";
}

// Each column is as wide as its widest header or cell, and columns are joined by two spaces;
// trimming drops the padding after the last column.
QString textTable(const QStringList& head, const QVector<QStringList>& rows) {
    QVector<int> width(head.size());
    for (int i = 0; i < head.size(); ++i) width[i] = int(head[i].size());
    for (const QStringList& r : rows)
        for (int i = 0; i < r.size() && i < width.size(); ++i) width[i] = std::max(width[i], int(r[i].size()));
    auto line = [&](const QStringList& r) {
        QString s;
        for (int i = 0; i < r.size(); ++i) s += (i ? "  " : "") + r[i].leftJustified(width[i]);
        return s.trimmed() + "\n";
    };
    QString t = line(head);
    QStringList rule;
    for (int w : width) rule << QString(w, '-');
    t += line(rule);
    for (const QStringList& r : rows) t += line(r);
    return t;
}

}  // namespace

mail::Message compose(const OwnerAccount& owner, const ReportSetting& setting, const QVector<ReportCall>& calls,
                      const Period& period) {
    // The HTML part escapes the title, login id and span. The text part uses them unescaped.
    const QString title = kindTitle(setting.kind) + " Report";
    const QString span = QStringLiteral("%1 to %2").arg(stamp(period.from), stamp(period.to));
    QString text = QStringLiteral("%1 (%2) for %3\n%4\n\n").arg(title, period.name, owner.loginId, span);
    QString html = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title><style>%2</style>"
                                  "</head><body><h2>%1</h2><p class=\"period\">%3 report for <b>%4</b>, %5</p>")
                       .arg(mail::escapeHtml(title), QLatin1String(Style), period.name, mail::escapeHtml(owner.loginId),
                            mail::escapeHtml(span));

    if (calls.isEmpty()) {
        text += QStringLiteral("No calls in this period.\n");
        html += QStringLiteral("<p>No calls in this period.</p>");
    } else if (setting.kind == 1) {
        const QStringList head{"Time", "Device", "Number", "Name", "Action", "Source"};
        QVector<QStringList> rows;
        for (const ReportCall& c : calls)
            rows.append({stamp(c.at), c.devName, c.phoneNo, c.cidName, proto::actionName(c.action), c.source});
        text += textTable(head, rows);
        html += htmlTable(head, rows);
        text += QStringLiteral("\n%1 calls.\n").arg(calls.size());
        html += QStringLiteral("<p>%1 calls.</p>").arg(calls.size());
    } else {
        // Calls per device and action.
        QVector<int32_t> order{proto::acConnect, proto::acForward, proto::acBlock};
        // revSort reverses only the order of the action columns.
        if (setting.revSort) std::reverse(order.begin(), order.end());
        QStringList devices;
        QHash<QString, QHash<int32_t, int>> counts;
        for (const ReportCall& c : calls) {
            if (!devices.contains(c.devName)) devices << c.devName;
            // Devices are collected in first-seen order and then sorted by name.
            ++counts[c.devName][c.action];
        }
        std::sort(devices.begin(), devices.end());
        QStringList head{"Device"};
        for (int32_t a : order) head << proto::actionName(a);
        head << "Total";
        QVector<QStringList> rows;
        for (const QString& d : devices) {
            QStringList row{d};
            int total = 0;
            for (int32_t a : order) {
                row << QString::number(counts[d].value(a));
                // Total sums only the three listed actions; calls with any other action appear in
                // no column.
                total += counts[d].value(a);
            }
            row << QString::number(total);
            rows.append(row);
        }
        // Five entries: the device name, then the three action counts and the total right-aligned.
        const QVector<bool> numeric{false, true, true, true, true};
        text += QStringLiteral("Calls per device and action\n") + textTable(head, rows);
        html += QStringLiteral("<h3>Calls per device and action</h3>") + htmlTable(head, rows, numeric);

        // The most frequent numbers.
        struct Freq {
            QString number, name;
            int count = 0;
            int32_t lastAction = 0;
        };
        QHash<QString, Freq> byNumber;
        for (const ReportCall& c : calls) {
            Freq& f = byNumber[c.phoneNo];
            f.number = c.phoneNo;
            // The name kept is the last non-empty caller name seen for that number, and lastAction
            // is the action of the last call for it in input order.
            if (!c.cidName.isEmpty()) f.name = c.cidName;
            ++f.count;
            f.lastAction = c.action;
        }
        QVector<Freq> freq = byNumber.values().toVector();
        std::sort(freq.begin(), freq.end(), [](const Freq& a, const Freq& b) {
            // Most calls first, ties broken by number in ascending order, then cut to the top ten.
            return a.count != b.count ? a.count > b.count : a.number < b.number;
        });
        if (freq.size() > 10) freq.resize(10);
        QVector<QStringList> top;
        for (const Freq& f : freq) top.append({f.number, f.name, QString::number(f.count), proto::actionName(f.lastAction)});
        const QStringList topHead{"Number", "Name", "Calls", "Last action"};
        text += QStringLiteral("\nMost frequent numbers\n") + textTable(topHead, top);
        html += QStringLiteral("<h3>Most frequent numbers</h3>") + htmlTable(topHead, top, {false, false, true, false});
        text += QStringLiteral("\n%1 calls.\n").arg(calls.size());
        html += QStringLiteral("<p>%1 calls.</p>").arg(calls.size());
    }
    text += QStringLiteral("\nTo change or stop this report, open Account Settings, then Reports.\n");
    html += QStringLiteral("<p style=\"color:#777;font-size:small\">To change or stop this report, open Account "
                           "Settings, then Reports.</p></body></html>");
    mail::Message m;
    m.to = owner.primaryEmail;
    m.subject = QStringLiteral("%1 Report (%2), %3").arg(kindTitle(setting.kind), period.name,
                                                         period.to.addSecs(-1).date().toString(Qt::ISODate));
    m.text = text;
    m.html = html;
    return m;
}

QVector<Period> duePeriods(const ReportSetting& s, const QDateTime& now) {
    const QDateTime dayStart = now.date().startOfDay();
    QVector<Period> out;
    // Each span ends at the start of today: daily covers yesterday, weekly comes only on Mondays
    // for the seven days before, and monthly only on the 1st for the calendar month before.
    if (s.daily) out.append({dayStart.addDays(-1), dayStart, QStringLiteral("Daily")});
    if (s.weekly && now.date().dayOfWeek() == Qt::Monday) out.append({dayStart.addDays(-7), dayStart, QStringLiteral("Weekly")});
    if (s.monthly && now.date().day() == 1) out.append({dayStart.addMonths(-1), dayStart, QStringLiteral("Monthly")});
    return out;
}

Period immediatePeriod(const ReportSetting& s, const QDateTime& now) {
    // Spans end at `now`. Monthly takes precedence; weekly is chosen when set, or when no kind is
    // set; daily only when it is the sole choice.
    if (s.monthly) return {now.addMonths(-1), now, QStringLiteral("Monthly")};
    if (s.weekly || !s.daily) return {now.addDays(-7), now, QStringLiteral("Weekly")};
    return {now.addDays(-1), now, QStringLiteral("Daily")};
}

namespace {

// Sends the mails of run() and runScheduled(); with `claim`, each due mail
// is claimed first and left to whoever claimed it before.
ScheduledRun send(store::Store& db, const QDateTime& now, bool immediate, const QString& loginId, QTextStream* out,
                  bool claim) {
    ScheduledRun r;
    const QString day = now.date().toString(Qt::ISODate);
    // An empty login id is passed from runScheduled(); run() passes the caller's login id through
    // unchanged.
    for (const ReportSetting& s : db.reports.enabled(loginId)) {
        const auto owner = db.accounts.get(s.ownerId);
        // Settings whose owner account no longer exists are skipped.
        if (!owner) continue;
        const QVector<Period> periods = immediate ? QVector<Period>{immediatePeriod(s, now)} : duePeriods(s, now);
        for (const Period& p : periods) {
            // No read left open: on SQLite a write after a read of an older
            // snapshot fails at once instead of waiting its turn.
            db.release();
            // The claim is keyed by today's date, owner, report kind and period name. A claim
            // refused because it already exists is counted in claimedElsewhere and the mail is not
            // sent.
            if (claim && !db.reports.claim(day, s.ownerId, s.kind, p.name)) {
                ++r.claimedElsewhere;
                continue;
            }
            mail::Message m = compose(*owner, s, db.reports.calls(s.ownerId, p.from, p.to), p);
            m.backup = owner->backupEmail;  // tried when the primary address fails
            db.release();  // no read kept open while the mail goes out
            const mail::Outcome o = mail::deliver(m);
            ++(o.ok ? r.sent : r.failed);
            // With an output stream every result is written there; without one, only failures
            // reach the server log.
            if (out) *out << (o.ok ? "" : "FAILED ") << m.subject << ": " << o.text(m) << Qt::endl;
            if (!o.ok && !out) serverlog::line(QStringLiteral("reports: %1 to %2 %3").arg(m.subject, m.to, o.text(m)));
        }
    }
    return r;
}

}  // namespace

int run(store::Store& db, const QDateTime& now, bool immediate, const QString& loginId, QTextStream* out) {
    // Returns only the count of failed mails. Nothing is claimed, so a mail may be sent again by a
    // scheduled run.
    return send(db, now, immediate, loginId, out, false).failed;
}

ScheduledRun runScheduled(store::Store& db, const QDateTime& now) {
    // Claims are kept a while, for a look at what went out; then they go.
    db.reports.forgetClaims(now.date().addDays(-60).toString(Qt::ISODate));
    return send(db, now, false, QString(), nullptr, true);
}

void startScheduler(const QString& dbPath, int hour, QObject* parent) {
    auto* timer = new QTimer(parent);
    // `running` and `lastDay` are shared by the check and the worker's finish handler; they live
    // on the heap and are freed when the timer is destroyed.
    auto* running = new bool(false);
    auto* lastDay = new QDate;  // the day this process last ran (or found run) the reports
    auto check = [dbPath, hour, running, lastDay]() {
        const QDateTime now = Clock::now();
        // Runs at most once per calendar day per process, not before `hour`, and never while a
        // pass is still going.
        if (*running || now.time().hour() < hour || *lastDay == now.date()) return;
        *running = true;
        *lastDay = now.date();
        QThread* worker = QThread::create([dbPath, now]() {
            // A Store of its own, opened on the worker thread, rather than one shared with the
            // event loop.
            store::Store db;
            QString why;
            if (!db.open(dbPath, &why)) {
                serverlog::line("reports: cannot open the database: " + why);
                return;
            }
            try {
                serverlog::line(QStringLiteral("reports: running the reports due %1").arg(now.date().toString(Qt::ISODate)));
                const ScheduledRun r = runScheduled(db, now);
                serverlog::line(QStringLiteral("reports: %1 sent, %2 failed, %3 claimed by another process or run")
                                    .arg(r.sent)
                                    .arg(r.failed)
                                    .arg(r.claimedElsewhere));
            } catch (const store::StorageError& e) {
                serverlog::line(QStringLiteral("reports: database failure: %1").arg(QString::fromUtf8(e.what())));
            }
        });
        // The finish handler's context is the QThread object, which lives on the thread that
        // created it, so `running` is reset there and not on the worker.
        QObject::connect(worker, &QThread::finished, worker, [worker, running]() {
            *running = false;
            worker->deleteLater();
        });
        worker->start();
    };
    QObject::connect(timer, &QTimer::timeout, timer, check);
    QObject::connect(timer, &QObject::destroyed, [running, lastDay]() {
        delete running;
        delete lastDay;
    });
    timer->start(60 * 1000);
    // A first check at once, so a process started after `hour` does not wait a minute.
    QTimer::singleShot(0, timer, check);
}

}  // namespace reports

}  // namespace hbs::server::domain
