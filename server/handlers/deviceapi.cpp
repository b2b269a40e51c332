/*
 * Serves the HTTP API of the units: route checks path, method, HTTP Basic credentials and the JSON
 * body of a call without touching the database, and gives back either a refusal or the Work to do.
 * answer then does the database part: a health probe, or the sign-in wait for the unit's MAC
 * address, its secret against the stored digest, and the call decision, logged at once or handed
 * back unlogged for the caller to write. Every refusal is logged with the peer and carries a JSON
 * body with an "error" text.
 */
#include "handlers/deviceapi.h"

#include "domain/decision.h"
#include "domain/devicesecret.h"
#include "domain/log.h"
#include "domain/loginguard.h"
#include "protocol/clock.h"
#include "protocol/records.h"
#include "protocol/timetext.h"
#include "protocol/validity.h"
#include "protocol/vocabulary.h"
#include "store/store.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <optional>

namespace hbs::server::handlers::device {

using namespace hbs::proto;

namespace {

// POST to the calls path and GET to the health path are the only requests served; any other path
// gets 404.
const QString CallsPath = QStringLiteral("/v1/calls");
const QString HealthPath = QStringLiteral("/v1/health");

void logFor(const Request& r, const QString& text) {
    domain::serverlog::line(QStringLiteral("[device %1] %2").arg(r.peer, text));
}

Answer logged(const Request& r, int status, const QString& text) {
    logFor(r, QStringLiteral("%1 %2 refused with %3: %4")
                  .arg(QString::fromLatin1(r.method), r.path)
                  .arg(status)
                  .arg(text));
    return refusal(status, text);
}

// HTTP Basic credentials: "Basic base64(mac:secret)".
bool basicCredentials(const QByteArray& header, QString* mac, QString* secret) {
    const QByteArray h = header.trimmed();
    // Only "Basic " or "basic " is taken; mid(6) skips the scheme word and its space. With
    // AbortOnBase64DecodingErrors malformed base64 fails outright instead of decoding partly.
    if (!h.startsWith("Basic ") && !h.startsWith("basic ")) return false;
    const auto decoded = QByteArray::fromBase64Encoding(h.mid(6).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return false;
    const QByteArray& pair = *decoded;
    const int colon = int(pair.indexOf(':'));
    // A colon at position 0 means an empty MAC address; no colon at all gives -1; both fail. An
    // empty secret fails below.
    if (colon <= 0) return false;
    *mac = QString::fromUtf8(pair.left(colon)).trimmed();
    *secret = QString::fromUtf8(pair.mid(colon + 1));
    return !mac->isEmpty() && !secret->isEmpty();
}

Answer unauthorized(const Request& r, const QString& text) {
    Answer a = logged(r, 401, text);
    // A 401 carries the Basic challenge so the unit knows which credentials are asked for.
    a.headers.emplaceBack("WWW-Authenticate", "Basic realm=\"hbserver device\"");
    return a;
}

}  // namespace

QByteArray Answer::json() const { return QJsonDocument(body).toJson(QJsonDocument::Compact); }

Answer refusal(int status, const QString& text) {
    Answer a;
    a.status = status;
    a.body.insert(QStringLiteral("error"), text);
    return a;
}

Routed route(const Request& r, const QDateTime& now) {
    Routed out;
    const bool calls = r.path == CallsPath;
    if (!calls && r.path != HealthPath) {
        out.answer = logged(r, 404, QStringLiteral("no such path"));
        return out;
    }
    // A wrong method gets 405 with an Allow header naming the one method the path takes.
    const QByteArray wanted = calls ? QByteArrayLiteral("POST") : QByteArrayLiteral("GET");
    if (r.method != wanted) {
        out.answer = logged(r, 405, QStringLiteral("%1 takes %2 only").arg(r.path, QString::fromLatin1(wanted)));
        out.answer->headers.emplaceBack("Allow", wanted);
        return out;
    }
    if (!calls) {
        out.work.kind = Work::Health;
        return out;
    }
    Work& w = out.work;
    w.kind = Work::Call;
    if (!basicCredentials(r.authorization, &w.mac, &w.secret)) {
        out.answer = unauthorized(r, QStringLiteral("the unit's MAC address and secret are required (HTTP Basic)"));
        return out;
    }
    // Only the media type before any parameters counts, lower-cased: "Application/JSON;
    // charset=utf-8" passes. A request without a Content-Type is taken as JSON too.
    const QByteArray type = r.contentType.split(';').value(0).trimmed().toLower();
    if (!type.isEmpty() && type != "application/json") {
        out.answer = logged(r, 415, QStringLiteral("the body must be application/json"));
        return out;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(r.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        out.answer = logged(r, 400,
                            error.error != QJsonParseError::NoError
                                ? QStringLiteral("not JSON: %1 at offset %2").arg(error.errorString()).arg(error.offset)
                                : QStringLiteral("the body must be a JSON object"));
        return out;
    }
    const QJsonObject o = doc.object();
    const QJsonValue number = o.value(QStringLiteral("number"));
    const QJsonValue name = o.value(QStringLiteral("name"));
    const QJsonValue at = o.value(QStringLiteral("at"));
    if (!number.isString() || !validDigits(number.toString())) {
        out.answer = logged(r, 400, QStringLiteral("\"number\" must be a text of 1 to %1 digits").arg(MaxDigits));
        return out;
    }
    // The name may be absent, null or text; its length is counted in UTF-8 bytes after trimming,
    // so a name of multi-byte letters reaches the limit sooner than its letter count suggests.
    if (!(name.isUndefined() || name.isNull() || name.isString()) ||
        name.toString().trimmed().toUtf8().size() > LogRec::CidNameWidth) {
        out.answer =
            logged(r, 400, QStringLiteral("\"name\" must be a text of at most %1 bytes").arg(LogRec::CidNameWidth));
        return out;
    }
    w.number = number.toString();
    w.name = name.toString().trimmed();
    // Without "at" the call is stamped with the server's now; a non-text "at" becomes an invalid
    // time and is refused.
    w.at = now;
    if (!at.isUndefined() && !at.isNull()) {
        w.at = at.isString() ? parseServerTime(at.toString()) : QDateTime();
        if (!w.at.isValid()) {
            out.answer = logged(r, 400, QStringLiteral("\"at\" must be a local time yyyy-mm-dd hh:nn:ss"));
            return out;
        }
    }
    // For example 12:00:05.734 becomes 12:00:05.000.
    w.at = w.at.addMSecs(-w.at.time().msec());  // the log keeps whole seconds
    w.at = withLocalOffsetFixed(w.at);  // converted several times on the way
    return out;
}

void setLogId(Answer& a, int32_t logId) { a.body.insert(QStringLiteral("logId"), logId); }

Answer answer(store::Store& db, const domain::LoginGuard& guard, const Request& r, const Work& w, const QDateTime& now,
              std::optional<store::Calls::OwnedCall>* unlogged) {
    if (w.kind == Work::Health) {
        db.database.exec(QStringLiteral("SELECT 1"));  // a broken database throws: 503
        Answer a;
        a.body.insert(QStringLiteral("status"), QStringLiteral("ok"));
        return a;
    }
    // The MAC stands where a login id stands for a person; the prefix keeps
    // the two apart (a login id has letters and digits only).
    const QString subject = QStringLiteral("device:") + w.mac;
    // The reads up to the decision share one snapshot; it ends before any write.
    std::optional<store::Database::ReadSnapshot> reading(std::in_place, db.database);
    // Failures are looked up by the lower-cased subject, the client address and its network, so
    // "AA:BB" and "aa:bb" share one history.
    const store::SignInHistory history =
        db.signIns.history(subject.toLower(), r.address, domain::networkOf(r.address));
    // While the unit must wait the secret is not checked at all; Retry-After gives the wait in
    // seconds.
    if (const qint64 wait = guard.waitSeconds(history, now)) {
        Answer a = logged(r, 429, QStringLiteral("too many failed attempts for %1: wait %2 s").arg(w.mac).arg(wait));
        a.headers.emplaceBack("Retry-After", QByteArray::number(wait));
        return a;
    }
    const std::optional<store::DeviceSecrets::Holder> holder = db.deviceSecrets.byMac(w.mac);
    // An unknown MAC address, a device without a secret and a wrong secret all get the same 401
    // text; only the server log tells them apart. The snapshot ends before the failure is written.
    if (!holder || !domain::devicesecret::matches(holder->digest, w.secret)) {
        reading.reset();
        guard.recordFailure(db, subject, r.address, now);
        Answer a = refusal(401, QStringLiteral("unknown unit or wrong secret"));
        logFor(r, QStringLiteral("call for %1 refused with 401: %2")
                      .arg(w.mac, !holder ? QStringLiteral("no device has this MAC address")
                                          : holder->digest.isEmpty() ? QStringLiteral("the device has no secret")
                                                                     : QStringLiteral("wrong secret")));
        a.headers.emplaceBack("WWW-Authenticate", "Basic realm=\"hbserver device\"");
        return a;
    }
    // Only a unit that failed before has anything to clear: a call writes
    // nothing more than its log row.
    int32_t logId = 0;
    const domain::IncomingCall call{w.number, w.name, w.at};
    domain::CallDecision d;
    // With `unlogged` given, the decision is made and the row to log is handed back with the owner
    // id, for the caller to write; logId then stays 0 in the reply. Otherwise takeCall writes the
    // row and fills logId.
    if (unlogged) {
        d = domain::decideNow(db, holder->device, call);
        *unlogged = store::Calls::OwnedCall{holder->device.ownerId(), domain::loggedCall(holder->device, call, d)};
        reading.reset();
    } else {
        reading.reset();
        d = domain::takeCall(db, holder->device, call, &logId);
    }
    if (history.pair.count > 0 || history.login.count > 0) guard.recordSuccess(db, subject, r.address, now);
    Answer a;
    // The reply names the action, where the decision came from, the rule and any name override,
    // with the log id last.
    a.body.insert(QStringLiteral("action"), actionName(d.action));
    a.body.insert(QStringLiteral("source"), d.source);
    a.body.insert(QStringLiteral("rule"), d.rule);
    a.body.insert(QStringLiteral("nameOverride"), d.nameOverride);
    setLogId(a, logId);
    return a;
}

}  // namespace hbs::server::handlers::device
