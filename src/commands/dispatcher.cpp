/*
 * Carries a front-end call from the shell to its command body and brings the outcome back as a
 * response. A call is looked up by name, its window and input are checked against the row, and
 * then the body runs: synchronous ones at once, asynchronous ones as a task spawned on the run
 * time. Errors and standard exceptions from a body both become failure responses. The request and
 * responder are consumed on the way, so they may be used again only when the lookup found no row.
 */
#include "commands/dispatcher.h"

#include "app_config/command_gate.h"
#include "commands/command_table.h"
#include "core/text.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

#include <cassert>
#include <exception>
#include <utility>

namespace commands {

namespace {

// The reason is a finished sentence of its own, either formatted by read_args or taken from
// unreadable_reason, and is embedded as it is.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
    return fmt::format(fmt::runtime(kInvalidArgsText), key, command, reason);
}

std::string body_failed(std::string_view command, std::string_view what) {
    return fmt::format(fmt::runtime(kBodyFailedText), command, what);
}

// Reads the declared parameters in declaration order; the first one that
// cannot be read ends the call, and the rest are not looked at. Read values
// are moved out of the request, which the dispatcher owns by now.
core::Result<Args> read_args(const Row& row, platform::InvokeRequest& request) {
    Args args;
    for (const ArgField& param : row.params) {
        // Checked inside the loop, so a raw body is refused only when the row declares parameters;
        // a row without them ignores it.
        if (request.raw) {
            const auto reason = fmt::format(fmt::runtime(kBytesPayloadText), row.name, param.key);
            return core::fail(invalid_args(param.key, row.name, reason));
        }
        // Stays null both for a missing key and for arguments that are not an object, so the two
        // get the same missing-key error below.
        Json* value = nullptr;
        if (request.args.is_object()) {
            if (auto it = request.args.find(param.key); it != request.args.end()) value = &*it;
        }
        // An optional parameter sent as null counts as not sent: {"refresh": null} leaves no
        // refresh entry in Args. A null for a required parameter goes on to the type check
        // instead.
        if (param.optional && (!value || value->is_null())) continue;
        if (!value) {
            const auto reason = fmt::format(fmt::runtime(kMissingKeyText), row.name, param.key);
            return core::fail(invalid_args(param.key, row.name, reason));
        }
        if (auto reason = unreadable_reason(*value, param.type)) {
            return core::fail(invalid_args(param.key, row.name, *reason));
        }
        args.put(param.key, std::move(*value));
    }
    return args;
}

// Everything the body is given: the injected values first, then the input.
core::Result<Call> read_call(const Row& row, const AppHandle& app, platform::InvokeRequest& request) {
    // Comes before any input is read, so a missing window is reported ahead of a bad argument.
    // Having no shell counts as a missing window.
    if (row.caller == Caller::window && !(app.shell && app.shell->has_window(request.window_label))) {
        return core::fail(fmt::format(fmt::runtime(kWindowNotFoundText), request.window_label));
    }
    Call call;
    call.app = app;
    call.command = request.command;
    call.window_label = request.window_label;
    switch (row.input) {
        case Input::json: call.args = TRY(read_args(row, request)); break;
        // May be empty when the request brought no raw body; the command body has to handle that.
        case Input::whole_request: call.raw = std::move(request.raw); break;
        case Input::presentation_upload: call.upload = TRY(read_presentation_upload(std::move(request.raw))); break;
    }
    return call;
}

Outcome run_sync(const Row& row, const AppHandle& app, platform::InvokeRequest& request) {
    auto call = read_call(row, app, request);
    if (!call) return call.take_error();
    // Must stay ahead of the call below, since a row without a body keeps sync_body at its
    // default, a null pointer.
    if (!row.wired()) return core::fail(not_available_text(row.name));
    try {
        return row.sync_body(*call);
    } catch (const std::exception& e) {
        return core::fail(body_failed(row.name, e.what()));
    }
}

// The responder of an asynchronous call. Its task may be destroyed without
// finishing when the run time stops; the page is answered then too, so no
// call is ever left waiting.
class AnswerOnce {
public:
    explicit AnswerOnce(platform::Responder respond) : respond_(std::move(respond)) {}
    // Empties the source explicitly, so that its destructor finds no responder and does not answer
    // the page a second time.
    AnswerOnce(AnswerOnce&& other) noexcept : respond_(std::exchange(other.respond_, nullptr)) {}
    // Assigning over an instance would drop a responder that has not answered yet.
    AnswerOnce& operator=(AnswerOnce&&) = delete;
    ~AnswerOnce() {
        if (respond_) respond_(platform::InvokeResponse::failure(std::string(runtime::kStoppedText)));
    }

    void operator()(platform::InvokeResponse response) {
        // The responder is taken out before it is called, so neither a second call nor the
        // destructor can answer again.
        auto respond = std::exchange(respond_, nullptr);
        if (respond) respond(std::move(response));
    }

private:
    platform::Responder respond_;
};

// Rows live as long as the program (or the test that made them), so the task
// keeps a pointer.
runtime::Task<Outcome> answer_async(const Row* row, AppHandle app, platform::InvokeRequest request) {
    auto call = read_call(*row, app, request);
    if (!call) co_return call.take_error();
    if (!row->wired()) co_return core::fail(not_available_text(row->name));
    std::string thrown;
    try {
        // Both creating the task and awaiting it stay inside the try, so an exception from either
        // becomes a body-failed error.
        auto body = row->async_body(std::move(call).value());
        co_return co_await std::move(body);
    } catch (const std::exception& e) {
        // Copied because the exception object may be gone once the handler ends.
        thrown = e.what();
    }
    co_return core::fail(body_failed(row->name, thrown));
}

// The answer parameter lives in this coroutine's frame. If the frame is destroyed before the last
// line runs, the destructor of AnswerOnce sends the stopped failure.
runtime::Task<void> run_async(const Row* row, AppHandle app, platform::InvokeRequest request, AnswerOnce answer) {
    auto answering = answer_async(row, std::move(app), std::move(request));
    Outcome outcome = co_await std::move(answering);
    answer(to_response(std::move(outcome)));
}

// nlohmann refuses to write text that is not UTF-8; a walk finds that
// without writing the whole answer out.
bool writable(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string: return core::is_valid_utf8(value.get_ref<const std::string&>());
        case Json::value_t::array:
            for (const auto& item : value) {
                if (!writable(item)) return false;
            }
            return true;
        case Json::value_t::object:
            for (const auto& [key, item] : value.items()) {
                if (!core::is_valid_utf8(key) || !writable(item)) return false;
            }
            return true;
        default: return true;
    }
}

}  // namespace

std::string not_available_text(std::string_view command) {
    return fmt::format(fmt::runtime(kNotAvailableText), command);
}

platform::InvokeResponse to_response(Outcome outcome) {
    if (!outcome) return platform::InvokeResponse::failure(outcome.error());
    Answer answer = std::move(outcome).value();
    // Bytes win over the JSON value, which is then ignored.
    if (answer.bytes) return platform::InvokeResponse::raw(std::move(*answer.bytes));
    if (!writable(answer.value)) {
        // Reached only after the walk found bad text; the value is written out here just to obtain
        // the writer's own exception message.
        try {
            (void)answer.value.dump();
        } catch (const nlohmann::json::exception& e) {
            return platform::InvokeResponse::failure(e.what());
        }
    }
    return platform::InvokeResponse::value(std::move(answer.value));
}

// One slot more than kLongestName, so that length itself is a valid index: a name of 15 characters
// goes to by_length_[15]. Only pointers are stored, so the rows must outlive the index and stay
// where they are.
RowIndex::RowIndex(std::span<const Row> rows) : by_length_(kLongestName + 1) {
    for (const Row& row : rows) {
        // A new command name outside these limits needs the constants changed too, because both
        // the number of slots and the check in find depend on them.
        assert(row.name.size() >= kShortestName && row.name.size() <= kLongestName);
        by_length_[row.name.size()].push_back(&row);
    }
}

const Row* RowIndex::find(std::string_view name) const {
    // Keeps the index below within the slots. Within one length the first row in table order wins.
    if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
    for (const Row* row : by_length_[name.size()]) {
        if (row->name == name) return row;
    }
    return nullptr;
}

bool dispatch(const RowIndex& index, const AppHandle& app, platform::InvokeRequest& request,
              platform::Responder& respond) {
    const Row* row = index.find(request.command);
    // Neither the request nor the responder has been touched yet, so the caller can still answer
    // the call itself.
    if (!row) return false;
    if (row->mode == Mode::sync) {
        respond(to_response(run_sync(*row, app, request)));
        return true;
    }
    assert(app.runtime && "asynchronous commands need the run time");
    // From here the task owns the request and the responder; the caller's objects are moved from
    // and must not be used after true is returned.
    auto task = run_async(row, app, std::move(request), AnswerOnce(std::move(respond)));
    app.runtime->spawn(std::move(task));
    return true;
}

bool invoke_handler(const AppHandle& app, platform::InvokeRequest& request, platform::Responder& respond) {
    // Built on the first call and shared by all later ones, so the table's rows must stay in place
    // for the rest of the program.
    static const RowIndex index(command_table());
    return dispatch(index, app, request, respond);
}

platform::CommandHandler command_handler(AppHandle app) {
    return [app = std::move(app)](platform::InvokeRequest request, platform::Responder respond) {
        // Reading request.command after a false result is fine, because dispatch moves the request
        // only once a row is found.
        if (!invoke_handler(app, request, respond)) {
            respond(platform::InvokeResponse::failure(app_config::not_found_text(request.command)));
        }
    };
}

// The handler keeps its own copy of app, while the gate takes over this share of the permission
// table.
void install(platform::Shell& shell, const AppHandle& app,
             std::shared_ptr<const app_config::PermissionTable> permissions) {
    shell.set_command_gate(app_config::make_command_gate(std::move(permissions)));
    shell.set_command_handler(command_handler(app));
}

}  // namespace commands
