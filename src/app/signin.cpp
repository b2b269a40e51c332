#include "app/signin.h"

#include "app/dialogs.h"
#include "app/session.h"

QString trimLoginText(const QString& s) {
    int begin = 0;
    int end = s.size();
    while (begin < end && s.at(begin) == QLatin1Char(' ')) ++begin;
    while (end > begin && (s.at(end - 1) == QLatin1Char(' ') || s.at(end - 1) == QChar(0))) --end;
    return s.mid(begin, end - begin);
}

bool signIn(const QString& server, const QString& loginId, const QString& password) {
    SessionState& s = session();
    // Replacing the client object closes the connection of an earlier attempt.
    s.client = std::make_unique<snClientT>();
    try {
        s.client->Connect(server, s.effectivePort());
    } catch (const snClientT::EsnClient& e) {
        warningBox(QStringLiteral("Can't connect: ") + e.message());
        return false;
    }
    LoginRec& rec = s.loginRec;
    rec.setLoginId(loginId);
    rec.setPassword(password);
    s.client->Login(rec);
    if (rec.errCode() != 0) {
        warningBox(QStringLiteral("Invalid login name or password, or account inactive."));
        return false;
    }
    s.ownerId = rec.ownerId();
    refreshDeviceTable();
    return true;
}

void refreshDeviceTable() {
    SessionState& s = session();
    s.devices.refresh(*s.client, s.ownerId, s.lastDevName);
}
