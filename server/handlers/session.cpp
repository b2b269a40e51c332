// hello, login, disconnect.
#include "domain/login.h"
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
    explicit LoginSteps(domain::Login login) : login_(std::move(login)) {}

    void work(LoginRec&) override { login_.verify(); }
    bool needsRecord() const override { return login_.needsRecord(); }
    void record(store::Store& db) override { login_.record(db, Clock::now()); }
    Answer<LoginRec> finish(LoginRec& r) override {
        r.setOwnerId(login_.ownerId());
        const QString& id = login_.loginId();
        Answer<LoginRec> answer(login_.ok() ? sesOk : sesRefused);
        answer.changing({login_.ok(), login_.ownerId(),
                         login_.ok() ? QStringLiteral("login \"%1\" as owner %2").arg(id, QString::number(login_.ownerId()))
                                     : QStringLiteral("refused login \"%1\": %2").arg(id, login_.why())});
        return answer;
    }
    // Refused like a wrong password, without a check.
    Answer<LoginRec> whenQueueFull(LoginRec&) override { return sesRefused; }

private:
    domain::Login login_;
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
        ctx.log(QStringLiteral("refused login \"%1\": too many failures, %2 s to wait")
                    .arg(login.loginId())
                    .arg(login.waitSeconds()));
        return sesRefused;
    }
    return Answer<LoginRec>::later(std::make_shared<LoginSteps>(std::move(login)));
}

Answer<NoRecord> onDisconnect(Context&, NoRecord&) { return Answer<NoRecord>::closing(); }

}  // namespace hbs::server::handlers
