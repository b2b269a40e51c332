// hello, login, disconnect.
#include "domain/login.h"
#include "domain/loginguard.h"
#include "handlers/handler.h"
#include "protocol/clock.h"
#include "store/store.h"

namespace hbs::server::handlers {

using namespace hbs::proto;

namespace {

// The rest of a login once its check has let it through: the password
// check off the event loop, the outcome on record, the connection signed in.
class LoginSteps final : public Later<LoginRec> {
public:
    LoginSteps(domain::Login login, domain::LoginGuard* guard) : login_(std::move(login)), guard_(guard) {}

    void work(LoginRec&) override { login_.verify(); }
    bool needsRecord() const override { return login_.needsRecord(); }
    void record(store::Store& db) override { login_.record(db, Clock::now()); }
    Answer<LoginRec> finish(LoginRec& r) override {
        const QString& id = login_.loginId();
        // The account's signed-in connections are capped: a further one is
        // refused for load, its password being right.
        if (login_.ok() && guard_ && !guard_->roomFor(login_.ownerId())) {
            Answer<LoginRec> answer(sesBusy);
            answer.changing({false, 0,
                             QStringLiteral("refused login \"%1\" (2): the account has %2 connections signed in")
                                 .arg(id)
                                 .arg(guard_->limits().maxPerAccount)});
            return answer;
        }
        r.setOwnerId(login_.ownerId());
        Answer<LoginRec> answer(login_.ok() ? sesOk : sesRefused);
        answer.changing({login_.ok(), login_.ownerId(),
                         login_.ok() ? QStringLiteral("login \"%1\" as owner %2").arg(id, QString::number(login_.ownerId()))
                                     : QStringLiteral("refused login \"%1\": %2").arg(id, login_.why())});
        return answer;
    }
    // Not checked: the queue is full of others' checks. Busy, never a wrong password.
    Answer<LoginRec> whenQueueFull(LoginRec&) override { return sesBusy; }

private:
    domain::Login login_;
    domain::LoginGuard* guard_;
};

}  // namespace

Answer<HelloRec> onHello(Context& ctx, HelloRec& r) {
    if (r.version() != ProtocolVersion) {
        ctx.log(QStringLiteral("refused hello with protocol version %1 (-3)").arg(r.version()));
        return Answer<HelloRec>::refusal(refVersion);
    }
    return sesOk;
}

Answer<LoginRec> onLogin(Context& ctx, LoginRec& r) {
    // A new attempt signs out whoever was signed in on this connection.
    ctx.session.loggedIn = false;
    ctx.session.ownerId = 0;
    domain::Login login(r.loginId().trimmed(), r.password().trimmed(), ctx.session.address, ctx.logins);
    r.setPassword(QString());  // the digest does not travel back
    r.setOwnerId(0);
    if (!login.check(ctx.db, Clock::now())) {
        if (login.busy()) {
            int since = 0;
            if (ctx.logins->logBusy(login.loginId(), Clock::now().toMSecsSinceEpoch(), &since))
                ctx.log(QStringLiteral("refused login \"%1\" (2): the account signs in too often%2")
                            .arg(login.loginId(),
                                 since ? QStringLiteral(" (%1 more refused since the last such line)").arg(since)
                                       : QString()));
            return sesBusy;
        }
        ctx.log(QStringLiteral("refused login \"%1\": too many failures, %2 s to wait")
                    .arg(login.loginId())
                    .arg(login.waitSeconds()));
        return sesRefused;
    }
    return Answer<LoginRec>::later(std::make_shared<LoginSteps>(std::move(login), ctx.logins));
}

Answer<NoRecord> onDisconnect(Context&, NoRecord&) { return Answer<NoRecord>::closing(); }

}  // namespace hbs::server::handlers
