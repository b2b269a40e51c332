#pragma once
// What a handler is. Every event of the protocol's table has one, declared
// here from the table itself: `on` and the event's name, taking the event's
// record as the request arrived, typed by the table. A handler of a
// one-record event changes the record in place and answers the result code
// (Answer); a handler of a list event answers the rows (ListRows). The
// dispatcher does the rest once for all: the record from the payload, the
// result code into the record, the reply.
#include "handlers/reply.h"
#include "protocol/dataset.h"
#include "protocol/protocol.h"
#include "protocol/results.h"
#include "protocol/schemas.h"
#include "store/database.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace hbs::server::domain {
class LoginGuard;
}

namespace hbs::server::handlers {

struct Context {
    store::Store& db;
    SessionState& session;
    domain::LoginGuard* logins = nullptr;  // throttling and the password check queue; null: none

    // The signed-in owner.
    int32_t owner() const { return session.ownerId; }
    // One log line, prefixed with the connection.
    void log(const QString& text) const { logFor(session, text); }
    static void logFor(const SessionState& s, const QString& text);
};

template <class Rec>
class Later;

// What a handler of a one-record event answers besides the record it
// changed in place.
template <class Rec>
class Answer {
public:
    // The result code that goes into the record's errCode.
    Answer(int32_t resultCode) : code_(resultCode) {}
    // A refusal code in place of the event, and no record.
    static Answer refusal(int32_t code) {
        Answer a(0);
        a.refusal_ = code;
        return a;
    }
    // The reply goes, then the connection closes.
    static Answer closing() {
        Answer a(0);
        a.close_ = true;
        return a;
    }
    // Slow work first (see Later); its answer is the reply.
    static Answer later(std::shared_ptr<Later<Rec>> work) {
        Answer a(0);
        a.later_ = std::move(work);
        return a;
    }
    // Slow work on a copy of the record that answers the result code.
    static Answer slow(std::function<int32_t(Rec&)> work);
    // Who is signed in on the connection changes as the reply goes.
    Answer& changing(SignInChange change) {
        signIn_ = std::move(change);
        return *this;
    }

    // The reply to `event` with the record as the handler left it.
    Reply reply(int32_t event, Rec& r, const SessionState& session) const;

private:
    int32_t code_ = 0;
    std::optional<int32_t> refusal_;
    bool close_ = false;
    std::optional<SignInChange> signIn_;
    std::shared_ptr<Later<Rec>> later_;
};

// Slow work of a handler on a copy of its record, in the steps of a Job. A
// database failure in work() is answered with -1, as the dispatcher answers
// one in a handler.
template <class Rec>
class Later {
public:
    virtual ~Later() = default;
    virtual void work(Rec& r) = 0;
    virtual bool needsRecord() const { return false; }
    virtual void record(store::Store&) {}
    // The answer once the steps are done.
    virtual Answer<Rec> finish(Rec& r) = 0;
    // The answer when the queue of slow work is full.
    virtual Answer<Rec> whenQueueFull(Rec&) { return Answer<Rec>::refusal(proto::refDbFailure); }
};

// The rows of a list reply, each value put under its column in the list's
// schema (lists::ruleId, ...). A value put out of the schema's order is a
// fault that shows at once (std::logic_error), not a column that shifts.
class ListRows {
public:
    ListRows() = default;  // nothing to list
    explicit ListRows(const proto::ListSchema& schema) : schema_(&schema), writer_(schema.writer()) {}

    void begin() {
        writer_.beginRow();
        next_ = 0;
    }
    ListRows& put(int column, int64_t value) {
        expect(column);
        writer_.putInt(value);
        return *this;
    }
    ListRows& put(int column, const QString& value) {
        expect(column);
        writer_.putString(value);
        return *this;
    }
    ListRows& put(int column, const QByteArray& utf8) {
        expect(column);
        writer_.putString(utf8);
        return *this;
    }
    void end() {
        expect(schema_ ? schema_->count : 0);
        writer_.endRow();
    }
    int count() const { return writer_.rowCount(); }
    // The number of rows the list will have in all, when known: see
    // DatasetWriter::expectRows.
    void expectRows(qsizetype total) { writer_.expectRows(total); }
    // The rows as the reply's dataset stream; the rows are left empty.
    QByteArray takeStream() { return writer_.takeStream(); }

private:
    void expect(int column) {
        if (column != next_ || !schema_) misplaced(column);
        ++next_;
    }
    [[noreturn]] void misplaced(int column) const {
        throw std::logic_error("list row: column " + std::to_string(column) + " put where column " +
                               std::to_string(next_) + " belongs");
    }

    const proto::ListSchema* schema_ = nullptr;
    proto::DatasetWriter writer_;
    int next_ = 0;
};

// The answer type of the handler of an event of the given shape.
template <class Rec, proto::Shape S>
struct ResultOf {
    using type = Answer<Rec>;
};
template <class Rec>
struct ResultOf<Rec, proto::Shape::List> {
    using type = ListRows;
};

#define HBS_DECLARE_HANDLER(name, code, rec, access, shape, ...) \
    ResultOf<proto::rec, proto::shape>::type on##name(Context& ctx, proto::rec& request);
HBS_EVENTS(HBS_DECLARE_HANDLER)
#undef HBS_DECLARE_HANDLER

// ---- the steps of a Job, for a handler's Later ----

template <class Rec>
class SlowWork final : public Later<Rec> {
public:
    explicit SlowWork(std::function<int32_t(Rec&)> work) : work_(std::move(work)) {}
    void work(Rec& r) override { code_ = work_(r); }
    Answer<Rec> finish(Rec&) override { return code_; }

private:
    std::function<int32_t(Rec&)> work_;
    int32_t code_ = 0;
};

template <class Rec>
Answer<Rec> Answer<Rec>::slow(std::function<int32_t(Rec&)> work) {
    return later(std::make_shared<SlowWork<Rec>>(std::move(work)));
}

void logDatabaseFailure(const SessionState& session, int32_t event, const store::StorageError& e);

template <class Rec>
class LaterJob final : public Job {
public:
    LaterJob(int32_t event, const Rec& r, const SessionState& session, std::shared_ptr<Later<Rec>> later)
        : event_(event), rec_(r), session_(session), later_(std::move(later)) {}
    void work() override {
        try {
            later_->work(rec_);
        } catch (const store::StorageError& e) {
            logDatabaseFailure(session_, event_, e);
            failed_ = true;
        }
    }
    bool needsRecord() const override { return !failed_ && later_->needsRecord(); }
    void record(store::Store& db) override { later_->record(db); }
    Reply reply() override {
        return failed_ ? Reply::refuse(proto::refDbFailure) : later_->finish(rec_).reply(event_, rec_, session_);
    }
    Reply whenQueueFull() override { return later_->whenQueueFull(rec_).reply(event_, rec_, session_); }

private:
    int32_t event_;
    Rec rec_;
    SessionState session_;
    std::shared_ptr<Later<Rec>> later_;
    bool failed_ = false;
};

template <class Rec>
Reply Answer<Rec>::reply(int32_t event, Rec& r, const SessionState& session) const {
    if (refusal_) return Reply::refuse(*refusal_);
    Reply out;
    out.event = event;
    if (later_) {
        out.job = std::make_shared<LaterJob<Rec>>(event, r, session, later_);
        return out;
    }
    if constexpr (!std::is_same_v<Rec, proto::NoRecord>) {
        r.setErrCode(code_);
        out.payload = r.bytes();
    }
    out.closeAfter = close_;
    out.signIn = signIn_;
    return out;
}

}  // namespace hbs::server::handlers
