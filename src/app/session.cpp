/*
 * Keeps the run's one SessionState behind a function-local static, hands out ServerLink entries
 * keyed by trimmed lower-case host names, and checks or closes the session's connection.
 */
#include "app/session.h"

#include "protocol/clock.h"

namespace hbs::ui {
using namespace hbs::proto;
using namespace hbs::client;

#ifndef HBS_DEFAULT_SERVER
#define HBS_DEFAULT_SERVER "localhost"
#endif

QString defaultServerName() { return QStringLiteral(HBS_DEFAULT_SERVER); }

namespace {
std::unique_ptr<SessionState>& instance() {
    static std::unique_ptr<SessionState> s = std::make_unique<SessionState>();
    return s;
}
}  // namespace

SessionState& session() { return *instance(); }

ServerLink& serverLink(const QString& host) { return session().servers[host.trimmed().toLower()]; }

void resetSession() { instance() = std::make_unique<SessionState>(); }

bool linkIdleTooLong() {
    const SessionState& s = session();
    // msecsTo gives now minus the deadline: 2 ms past gives 2 > 1, true, and 1 ms past gives
    // false.
    return s.client && s.client->idleDeadline().msecsTo(Clock::now()) > 1;
}

void closeLink() {
    SessionState& s = session();
    if (s.client && s.client->connected()) s.client->Disconnect();
}

}  // namespace hbs::ui
