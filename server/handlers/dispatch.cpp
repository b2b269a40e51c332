/*
 * Maps each event code to a handler and turns the handler's answer into a reply. The constructor
 * fills a fixed table with one `serve` instantiation per entry of the event table. `dispatch`
 * refuses unknown events, events that need a login before there is one, and events with no
 * registered route, in that order. It then runs the route, turning every exception into a -1
 * refusal. `serve` decodes the payload into the event's record, calls the handler, and builds the
 * reply from either an `Answer` or a `ListRows`.
 */
#include "handlers/dispatch.h"

#include "domain/log.h"
#include "store/database.h"
#include "store/store.h"

#include <type_traits>

namespace hbs::server::handlers {

using namespace hbs::proto;

void Context::logFor(const SessionState& s, const QString& text) {
    // The prefix is "[#<session id> <peer>] ".
    domain::serverlog::line(QStringLiteral("[#%1 %2] %3").arg(s.id).arg(s.peer, text));
}

void logDatabaseFailure(const SessionState& session, int32_t event, const store::StorageError& e) {
    // An unreachable database is said once, not for every request that meets it.
    if (dynamic_cast<const store::UnreachableError*>(&e))
        return domain::serverlog::databaseDown(QString::fromUtf8(e.what()));
    Context::logFor(
        session,
        QStringLiteral("refused %1: database failure (-1): %2").arg(eventName(event)).arg(QString::fromUtf8(e.what())));
}

namespace {

// The one way from a payload to a handler and from its answer to the reply.
template <class Rec, int32_t Event, auto Handler>
Reply serve(Context& ctx, const QByteArray& payload) {
    Rec r;
    // Events whose record is `NoRecord` get no payload decoding.
    if constexpr (!std::is_same_v<Rec, NoRecord>) r.assign(payload);
    auto answer = Handler(ctx, r);
    // Chosen at compile time: list handlers return `ListRows`, and every other handler returns an
    // `Answer`.
    if constexpr (std::is_same_v<decltype(answer), ListRows>) {
        // errCode 0 and the dataset stream after the record, or errCode 1
        // and nothing more when there are no rows.
        const bool any = answer.count() > 0;
        r.setErrCode(any ? 0 : 1);
        Reply out;
        out.event = Event;
        out.payload = r.bytes();
        // The dataset stream is attached only when there is at least one row.
        if (any) out.trailer = answer.takeStream();
        return out;
    } else {
        return answer.reply(Event, r, ctx.session);
    }
}

}  // namespace

Dispatcher::Dispatcher() {
// The assert keeps every code between 1 and 127, so it indexes `routes_` inside its bounds; a code
// outside that range fails to compile.
#define HBS_ROUTE(name, code, rec, ...)                                  \
    static_assert((code) > 0 && (code) <= MaxEvent, "event code range"); \
    routes_[code] = &serve<rec, code, &on##name>;
    HBS_EVENTS(HBS_ROUTE)
#undef HBS_ROUTE
}

bool Dispatcher::isPublicEvent(int32_t event) {
    const EventInfo* e = eventInfo(event);
    return e && e->access == Access::Public;
}

Reply Dispatcher::dispatch(Context& ctx, int32_t event, const QByteArray& payload) const {
    // Unknown events are refused before the login check, so they get -2 even before login.
    if (!eventInfo(event)) {
        ctx.log(QStringLiteral("refused unknown event %1 (-2)").arg(event));
        return Reply::refuse(refUnknownEvent);
    }
    if (!ctx.session.loggedIn && !isPublicEvent(event)) {
        ctx.log(QStringLiteral("refused %1 before login (-4)").arg(eventName(event)));
        return Reply::refuse(refNotLoggedIn);
    }
    // A known event with no registered handler at its code leaves a null route.
    const Route route = event >= 0 && event <= MaxEvent ? routes_[size_t(event)] : nullptr;
    if (!route) {
        ctx.log(QStringLiteral("refused %1: not served (-2)").arg(eventName(event)));
        return Reply::refuse(refUnknownEvent);
    }
    // The account check sits inside the try, so a storage failure in `exists()` is answered with
    // -1 as well. Login is exempt because it sets the signed-in owner itself.
    try {
        // A session of a deleted account (by this process or another on the
        // database) changes nothing more: it is signed out.
        if (ctx.session.loggedIn && eventInfo(event)->effect == Effect::Writes && event != evLogin &&
            !ctx.db.accounts.exists(ctx.owner())) {
            Reply out = Reply::refuse(refNotLoggedIn);
            // The reply also carries a sign-out (owner 0) along with the reason text.
            out.signIn = SignInChange{false, 0,
                                      QStringLiteral("refused %1: account %2 no longer exists; signed out (-4)")
                                          .arg(eventName(event))
                                          .arg(ctx.owner())};
            return out;
        }
        Reply reply = route(ctx, payload);
        // A route that returns without a storage error reports the database as up, which pairs
        // with the down report in `logDatabaseFailure`.
        domain::serverlog::databaseUp();
        return reply;
    } catch (const store::StorageError& e) {
        logDatabaseFailure(ctx.session, event, e);
        return Reply::refuse(refDbFailure);
    } catch (const std::exception& e) {
        ctx.log(QStringLiteral("refused %1: unexpected error (-1): %2")
                    .arg(eventName(event))
                    .arg(QString::fromUtf8(e.what())));
        return Reply::refuse(refDbFailure);
    } catch (...) {
        ctx.log(QStringLiteral("refused %1: unexpected error (-1)").arg(eventName(event)));
        return Reply::refuse(refDbFailure);
    }
}

}  // namespace hbs::server::handlers
