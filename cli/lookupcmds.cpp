// hbsctl's look-up, marks and standard rule subscriptions.
#include "commands.h"
#include "client/lookup.h"
#include "protocol/schemas.h"
#include "protocol/vocabulary.h"
#include "devicesession.h"
#include "protocol/dataset.h"

namespace hbs::cli {

using namespace hbs::proto;
using namespace hbs::client;

int lookup(const Options& o, const QString& device, const QString& number, QTextStream& out, QTextStream& err) {
    DeviceSession s;
    // openDevice has already printed why it failed, so its non-zero exit code is returned
    // unchanged.
    if (const int rc = openDevice(s, o, device, err)) return rc;
    const ActionStatusRec r = lookupActionStatus(s.client, s.deviceId, number);
    // The reply record already holds everything that is printed, so the link is closed before any
    // output is written.
    s.client.Disconnect();
    // All ten lines go to standard output on callOk, and to standard error for any other errCode.
    // In the second case the command exits with ExitRefused.
    QTextStream& to = r.errCode() == callOk ? out : err;
    to << "device: " << s.devName << "\n"
        << "phoneNo: " << r.phoneNo() << "\n"
        << "errCode: " << r.errCode() << "\n"
        << "action: " << actionName(r.action()) << "\n"
        << "source: " << r.source() << "\n"
        << "rule: " << r.rule() << "\n"
        << "inDB: " << yesNo(r.inDB()) << "\n"
        << "dbStatus: " << r.dbStatus() << "\n"
        << "oldCnam: " << r.oldCnam() << "\n"
        << "newCnam: " << r.newCnam() << Qt::endl;
    return r.errCode() == callOk ? ExitOk : ExitRefused;
}

// The device is chosen by name as in the other per-device commands, so an empty name picks the
// current device.
int deviceToken(const Options& o, const QString& name, bool renew, QTextStream& out, QTextStream& err) {
    DeviceSession s;
    if (const int rc = openDevice(s, o, name, err)) return rc;
    DeviceTokenRec r;
    r.setDeviceId(s.deviceId);
    r.setRenew(renew);
    // r serves as both the request and the reply: after the call, the same record carries errCode,
    // issuedAt and secret.
    s.client.deviceToken(r);
    s.client.Disconnect();
    if (r.errCode() != devOk) {
        err << "hbsctl: no secret for " << s.devName << " (errCode " << r.errCode() << ")" << Qt::endl;
        return ExitRefused;
    }
    out << "device: " << s.devName << "\n"
        << "issued: " << r.issuedAt() << "\n";
    // An empty secret is not a failure. The device and issue lines are still printed, a hint goes
    // to standard error, and the exit code is ExitOk.
    if (!r.secret().isEmpty())
        out << "secret: " << r.secret() << "\n";
    else
        err << "hbsctl: the secret is shown only when it is issued; --renew issues a new one" << "\n";
    out.flush();
    return ExitOk;
}

int markScammer(const Options& o, const QString& number, QTextStream& out, QTextStream& err) {
    DeviceSession s;
    // Marks are sent signed in but without choosing a device, so s.deviceId stays unused and
    // --device plays no part here.
    if (signIn(s.client, o, err) < 0) return ExitRefused;
    const int32_t code = sendScammer(s.client, number);
    s.client.Disconnect();
    if (code == markOk) {
        out << "Marked " << number << " as a scammer." << Qt::endl;
        return ExitOk;
    }
    const QString text = outcomeText(evMakeScammer, code);
    // The outcome text is used when there is one, and failureText fills in when outcomeText gives
    // a null string. For a scammer mark, a copy of the text has its carriage returns turned into
    // line feeds.
    err << (text.isNull() ? failureText(evMakeScammer, code) : QString(text).replace('\r', '\n')) << Qt::endl;
    return ExitRefused;
}

int markGenuine(const Options& o, const QString& number, const QString& comment, QTextStream& out, QTextStream& err) {
    DeviceSession s;
    if (signIn(s.client, o, err) < 0) return ExitRefused;
    const int32_t code = sendGenuine(s.client, number, comment);
    s.client.Disconnect();
    if (code == markOk) {
        out << "Marked " << number << " as genuine." << Qt::endl;
        return ExitOk;
    }
    const QString text = outcomeText(evMakeGenuine, code);
    err << (text.isNull() ? failureText(evMakeGenuine, code) : text) << Qt::endl;
    return ExitRefused;
}

int stdList(const Options& o, const QString& device, QTextStream& out, QTextStream& err) {
    DeviceSession s;
    if (const int rc = openDevice(s, o, device, err)) return rc;
    const Dataset ds = listStdRules(s.client, s.deviceId);
    // An empty dataset prints nothing, not even column names, and the command still exits ExitOk.
    if (ds.rowCount() > 0) printDataset(ds, out, o.json);
    s.client.Disconnect();
    return ExitOk;
}

int stdSubscribe(const Options& o, const QString& device, int32_t setId, int32_t action, QTextStream& out,
                 QTextStream& err) {
    DeviceSession s;
    if (const int rc = openDevice(s, o, device, err)) return rc;
    const int32_t code = subscribeStdRule(s.client, s.deviceId, setId, action);
    s.client.Disconnect();
    if (code != subOk) {
        err << "Cannot subscribe \"" << s.devName << "\" to standard rule set " << setId << ": errcode " << code
            << (code == subNotFound ? " (no such set)" : "") << Qt::endl;
        return ExitRefused;
    }
    out << "\"" << s.devName << "\" subscribed to standard rule set " << setId << ": " << actionName(action) << Qt::endl;
    return ExitOk;
}

int stdUnsubscribe(const Options& o, const QString& device, int32_t setId, QTextStream& out, QTextStream& err) {
    DeviceSession s;
    if (const int rc = openDevice(s, o, device, err)) return rc;
    const int32_t code = unsubscribeStdRule(s.client, s.deviceId, setId);
    s.client.Disconnect();
    if (code != subOk) {
        // Any code other than subOk is reported as "not subscribed", whatever its value.
        err << "\"" << s.devName << "\" is not subscribed to standard rule set " << setId << "." << Qt::endl;
        return ExitRefused;
    }
    out << "\"" << s.devName << "\" unsubscribed from standard rule set " << setId << "." << Qt::endl;
    return ExitOk;
}

}  // namespace hbs::cli
