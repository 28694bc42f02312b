/*
 * Serves a fake of Google's APIs and of the token service from one in-memory State behind one
 * mutex. The server hands each request to Impl::handle, which sends control paths to control() and
 * takes the others, under the lock, through scripted faults, revision moves and batch refusals
 * before route() picks a handler by the leading path segments. The public methods seed and read
 * the same State through Impl::locked, so a test can do so while requests are being served.
 * Fixture files go through the same add methods that tests call, while the request lists come from
 * the server's own record.
 */
#include "support/fake_google.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "core/files.h"
#include "core/text.h"
#include "support/fake_google_state.h"

namespace hubtest {
namespace fake_google {

// One counter serves every prefix: with the counter at 4, "rev-" gives "rev-5" and the next call
// ends in 6 whatever its prefix. It changes the State, so callers hold the lock.
std::string State::fresh(std::string_view prefix) { return std::string(prefix) + std::to_string(++counter); }

// Cuts the path at each slash and decodes each piece only after cutting, so an encoded slash or
// colon stays inside its id. "/v1/documents/a%3Ab:batchUpdate?x=1" gives the segments "v1",
// "documents" and "a:b" and the action "batchUpdate".
Request Request::parse(const RecordedRequest& raw) {
    Request request{raw, {}, {}};
    std::string_view path = raw.target;
    // Without a query, find returns npos and substr keeps the whole target.
    path = path.substr(0, path.find('?'));
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        std::string_view segment = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        // The leading slash gives an empty piece, as a doubled one does; dropping them puts "v1"
        // at index 0, where route() looks for it.
        if (segment.empty()) continue;
        // Only a colon as sent marks an action; one inside an id arrives as %3A.
        if (path.empty()) {
            // The last colon counts, so a raw colon earlier in the segment stays part of the id.
            if (const std::size_t colon = segment.rfind(':'); colon != std::string_view::npos) {
                request.action = std::string(segment.substr(colon + 1));
                segment = segment.substr(0, colon);
            }
        }
        request.segments.push_back(core::percent_decode(segment));
    }
    return request;
}

// "Bearer " is 7 characters long, and the rest is the token. The scheme is compared with its case,
// so "bearer x" counts as no token.
std::optional<std::string> Request::bearer() const {
    const auto value = raw.header("Authorization");
    if (!value || !value->starts_with("Bearer ")) return std::nullopt;
    return value->substr(7);
}

// A body that does not parse gives nullopt and the parser's message is dropped, so a handler that
// wants to answer with a reason must word it itself.
std::optional<core::Json> Request::json_body() const {
    auto parsed = core::read_json(raw.body);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

FakeReply json_reply(int status, const core::Json& body) {
    return text_reply(status, core::to_compact_json(body), "application/json; charset=UTF-8");
}

FakeReply text_reply(int status, std::string body, std::string content_type) {
    FakeReply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", std::move(content_type)}};
    reply.body = std::move(body);
    return reply;
}

FakeReply google_error(int code, std::string_view status, std::string_view message) {
    return json_reply(code, core::Json{{"error", {{"code", code}, {"message", message}, {"status", status}}}});
}

// A missing member, one of another type and an empty string all come back as "", so callers treat
// "" as not given. from_json and load_fixture_file rely on this.
std::string string_member(const core::Json& object, std::string_view key) {
    const core::Json* value = core::json_member(&object, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

namespace {

// Looks only at the leading segments; the method, the action and the rest of the path are left to
// the handler. No two prefixes here can match the same path, so the order of the tests is free; a
// new prefix that overlaps one of them would make it matter.
FakeReply route(State& state, const Request& request) {
    const auto& s = request.segments;
    const auto starts = [&s](std::initializer_list<std::string_view> head) {
        // Keeps s[i++] below within range when the path is shorter than the prefix.
        if (s.size() < head.size()) return false;
        std::size_t i = 0;
        for (const auto part : head) {
            if (s[i++] != part) return false;
        }
        return true;
    };
    if (starts({"v1", "presentations"})) return answer_slides(state, request);
    if (starts({"v1", "documents"})) return answer_docs(state, request);
    if (starts({"drive", "v3", "files"})) return answer_drive(state, request);
    if (starts({"content"})) return answer_content(state, request);
    if (starts({"api"})) return answer_service(state, request);
    if (starts({"bucket"})) return answer_bucket(state, request);
    return google_error(404, "NOT_FOUND", "No such method: " + request.raw.path());
}

// "{origin}" at the start of a fixture's string stands for this fake's origin.
void place_origin(core::Json& value, const std::string& origin) {
    // The marker is 8 characters long, so "{origin}/content/a.png" becomes the origin followed by
    // "/content/a.png". A marker later in the string is left alone.
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (text.starts_with("{origin}")) value = origin + text.substr(8);
    } else if (value.is_structured()) {
        // Iterating over an object visits its values, so keys are never rewritten. Nested arrays
        // and objects are reached by recursion.
        for (auto& member : value) place_origin(member, origin);
    }
}

// Goes by the file's extension, in any case, and not by its bytes: "A.PNG" is served as image/png
// whatever it holds.
std::string content_type_of(const std::filesystem::path& file) {
    const std::string extension = core::ascii_lower(file.extension().string());
    if (extension == ".png") return "image/png";
    if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
    if (extension == ".gif") return "image/gif";
    return "application/octet-stream";
}

core::Json request_as_json(const RecordedRequest& request) {
    core::Json headers = core::Json::array();
    // The explicit array is needed because a braced pair that starts with a string can be taken
    // for an object member. Pairs also keep repeated headers and their order, which an object
    // would lose.
    for (const auto& [name, value] : request.headers) headers.push_back(core::Json::array({name, value}));
    return core::Json{{"method", request.method},
                      {"target", request.target},
                      {"headers", std::move(headers)},
                      {"body", request.body}};
}

}  // namespace
}  // namespace fake_google

std::filesystem::path google_fixtures_dir() { return HUB_GOOGLE_FIXTURES_DIR; }

// These factories fill BrokerVerdict by position: kind, token, url, status, body. Token and url
// are both strings, so swapping those fields in the struct would still compile and put a token
// where an address belongs.
BrokerVerdict BrokerVerdict::authorized(std::string token) { return {Kind::authorized, std::move(token), {}, 200, {}}; }
BrokerVerdict BrokerVerdict::needs_permission(std::string picker_url) {
    return {Kind::needs_permission, {}, std::move(picker_url), 200, {}};
}
BrokerVerdict BrokerVerdict::reauth_required(std::string reauth_url) {
    return {Kind::reauth_required, {}, std::move(reauth_url), 200, {}};
}
BrokerVerdict BrokerVerdict::raw(int status, std::string body) { return {Kind::raw, {}, {}, status, std::move(body)}; }

// Turns the control route's JSON into a verdict. {"status": "raw", "http_status": 503, "body":
// "x"} becomes raw(503, "x"). A token or url left out becomes empty, which the verdict already has
// a meaning for, so only raw has a required member: its http_status, which must be a JSON integer.
core::Result<BrokerVerdict> BrokerVerdict::from_json(const core::Json& value) {
    const std::string status = fake_google::string_member(value, "status");
    const std::string url = fake_google::string_member(value, "url");
    if (status == "authorized") return authorized(fake_google::string_member(value, "token"));
    if (status == "needs_permission") return needs_permission(url);
    if (status == "reauth_required") return reauth_required(url);
    if (status == "raw") {
        const core::Json* code = core::json_member(&value, "http_status");
        if (!code || !code->is_number_integer()) return core::fail("a raw verdict needs an integer http_status");
        return raw(code->get<int>(), fake_google::string_member(value, "body"));
    }
    return core::fail("unknown verdict status \"{}\"", status);
}

// Holds what the server's handler and the test's threads share. The options are const and can be
// read without the lock; state is touched only with the mutex held.
struct FakeGoogle::Impl {
    // Declared before the server, which is destroyed first: its thread runs
    // the handler that reaches these.
    const Options options;
    mutable std::mutex mutex;
    fake_google::State state;
    FakeHttpServer server;

    // The server is built last because its handler captures this and uses the other members.
    // state.origin has to wait for the body, since the address comes from the server. The built-in
    // kinds go in here, ahead of any add_slides_kind or add_docs_kind call, so that a test's kind
    // of the same name replaces the built-in one.
    explicit Impl(Options given)
        : options(std::move(given)), server([this](const RecordedRequest& request) { return handle(request); }) {
        std::lock_guard lock(mutex);
        state.origin = server.base_url();
        state.session_token = options.session_token;
        fake_google::add_builtin_slides_kinds(state);
        fake_google::add_builtin_docs_kinds(state);
    }

    FakeReply handle(const RecordedRequest& raw) {
        // Control requests leave before the lock is taken because control() locks for itself, and
        // locking a std::mutex twice on one thread is undefined and usually hangs. They also skip
        // faults and the in-flight record.
        if (options.control_routes && raw.path().starts_with("/__fake/")) return control(raw);
        // Read before waiting for the mutex, so the time a request spends queued behind another
        // counts as time in flight.
        const auto arrival = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex);
        FakeReply reply = answer(raw);
        // Comes after answer() because the reply's delay, which sets when the flight ends, is
        // known only then.
        fake_google::record_flight(state, raw.path(), arrival, reply.delay);
        return reply;
    }

    // Under the lock.
    FakeReply answer(const RecordedRequest& raw) {
        // Faults come first: a scripted failure returns here, before any revision move or handler,
        // and so leaves the stored files as they were.
        const auto fault = fake_google::take_fault(state, raw);
        if (fault && fault->replacement) return *fault->replacement;
        // Has to run before routing, so that a write that names the revision its client read
        // earlier already meets the new one.
        fake_google::move_revisions(state, raw);
        const auto parsed = fake_google::Request::parse(raw);
        // Stands after the revision moves, so a batch that is refused here can still find its
        // file's revision moved, though none of its edits are applied.
        if (auto refused = fake_google::refused_batch(state, parsed)) return *refused;
        FakeReply reply = fake_google::route(state, parsed);
        // A delay or hang-up is laid over the finished reply. The request has been handled by
        // then, so a write stays applied even when the client never gets its answer.
        return fault ? fake_google::with_fault(std::move(reply), *fault) : reply;
    }

    // Control routes, for a test that runs the fake in another process.
    FakeReply control(const RecordedRequest& raw) {
        using fake_google::json_reply;
        if (raw.method == "GET" && raw.path() == "/__fake/requests") {
            core::Json list = core::Json::array();
            for (const auto& request : server.requests()) {
                // A test that polls this route would otherwise find its own polling among the
                // requests it inspects.
                if (!request.path().starts_with("/__fake/")) list.push_back(fake_google::request_as_json(request));
            }
            return json_reply(200, list);
        }
        if (raw.method == "POST" && raw.path() == "/__fake/verdict") {
            auto body = core::read_json(raw.body);
            if (!body || !body->is_object()) return json_reply(400, core::Json{{"error", "a JSON object is required"}});
            // Parsed and checked before the lock is taken, so a bad body changes nothing.
            auto verdict = BrokerVerdict::from_json(*body);
            if (!verdict) return json_reply(400, core::Json{{"error", verdict.error()}});
            const std::string file = fake_google::string_member(*body, "file");
            std::lock_guard lock(mutex);
            // {"file": "d1", "status": "authorized", "token": "t"} sets the verdict of d1; the
            // same body without "file" sets the one for creating files.
            if (file.empty()) {
                state.create_verdict = std::move(*verdict);
            } else {
                state.verdicts[file] = std::move(*verdict);
            }
            return json_reply(200, core::Json{{"ok", true}});
        }
        if (raw.method == "POST" && raw.path() == "/__fake/export") return control_export(raw);
        // Only parsing is checked here. The seed functions get whatever JSON value arrived, not
        // just an object, and make their own reply.
        if (raw.method == "POST" && (raw.path() == "/__fake/fault" || raw.path() == "/__fake/sharing")) {
            auto body = core::read_json(raw.body);
            if (!body) return json_reply(400, core::Json{{"error", "a JSON object is required"}});
            std::lock_guard lock(mutex);
            return raw.path() == "/__fake/fault" ? fake_google::seed_fault(state, *body)
                                                 : fake_google::seed_sharing(state, *body);
        }
        return json_reply(404, core::Json{{"error", "no such control route"}});
    }

    // {"document": id, "html": text} replaces Drive's export of the document,
    // {"document": id, "markup": text} adds markup to the end of its body; an
    // empty text ends either.
    FakeReply control_export(const RecordedRequest& raw) {
        using fake_google::json_reply;
        auto body = core::read_json(raw.body);
        const std::string document = body && body->is_object() ? fake_google::string_member(*body, "document") : "";
        // Getting past this line also proves that body parsed to an object, which is why *body is
        // used below without another check.
        if (document.empty()) return json_reply(400, core::Json{{"error", "a document id is required"}});
        std::lock_guard lock(mutex);
        // One request may set both hooks. The pairs hold pointers because an initializer list
        // copies its elements, and edits to a copied map would be lost.
        for (const auto& [key, hooks] : {std::pair{"html", &state.export_replacements},
                                         std::pair{"markup", &state.export_additions}}) {
            const core::Json* text = core::json_member(&*body, key);
            // A member left out, or not a string, leaves its hook alone; only an empty string
            // removes it. {"document": "d", "html": ""} ends the replacement and keeps any added
            // markup.
            if (!text || !text->is_string()) continue;
            if (text->get<std::string>().empty()) {
                hooks->erase(document);
            } else {
                (*hooks)[document] = text->get<std::string>();
            }
        }
        return json_reply(200, core::Json{{"ok", true}});
    }

    // Runs work with the mutex held. The plain auto return type drops references, so the caller
    // gets a copy made before the lock is released. The mutex is not recursive: work must not call
    // a FakeGoogle member that locks.
    template <typename Work>
    auto locked(Work&& work) const {
        std::lock_guard lock(mutex);
        return work(state);
    }
    // A unique_ptr does not pass on constness, so the const members of FakeGoogle reach this
    // overload too. What keeps them from writing is the const State& parameter of their lambdas;
    // keep it when adding a reader.
    template <typename Work>
    auto locked(Work&& work) {
        std::lock_guard lock(mutex);
        return work(state);
    }
};

FakeGoogle::FakeGoogle() : FakeGoogle(Options{}) {}
FakeGoogle::FakeGoogle(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
// Defined here because the unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
FakeGoogle::~FakeGoogle() = default;

std::string FakeGoogle::base_url() const { return impl_->server.base_url(); }
std::uint16_t FakeGoogle::port() const { return impl_->server.port(); }
const FakeHttpServer& FakeGoogle::server() const { return impl_->server; }

// Loads the JSON files first, then the optional content folder. The first failure ends the load,
// and what was added before it stays.
core::Result<void> FakeGoogle::load_fixtures(const std::filesystem::path& folder) {
    std::error_code error;
    std::vector<std::filesystem::path> files;
    // With an error code passed in, a folder that cannot be opened gives an empty loop instead of
    // an exception, hence the check after it.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
    }
    if (error) return core::fail("could not list fixtures in {}: {}", folder.string(), error.message());
    // Directory order is unspecified. Sorting gives the same generated revision ids on each run,
    // and when two files carry the same id, the one whose name sorts later wins.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) TRY(load_fixture_file(file));
    const auto content = folder / "content";
    if (!std::filesystem::is_directory(content)) return {};
    for (const auto& entry : std::filesystem::directory_iterator(content, error)) {
        if (!entry.is_regular_file()) continue;
        auto bytes = TRY(core::read_file_bytes(entry.path()));
        add_content(entry.path().filename().string(), std::move(bytes), fake_google::content_type_of(entry.path()));
    }
    if (error) return core::fail("could not list fixture content in {}: {}", content.string(), error.message());
    return {};
}

core::Result<void> FakeGoogle::load_fixture_file(const std::filesystem::path& file) {
    // "<name>.<ns>.<Type>.json": the namespace and type say what it is.
    const std::string name = file.filename().string();
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const std::size_t dot = name.find('.', start);
        // At the last piece dot is npos, and npos - start is still at least as long as what is
        // left, so substr runs to the end of the name.
        parts.push_back(name.substr(start, dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (parts.size() < 4 || parts.back() != "json")
        return core::fail("fixture {}: expected <name>.<ns>.<Type>.json", name);
    // Counted from the end, so the name itself may hold dots: "a.b.slides_v1.Presentation.json"
    // splits into five parts, and parts 2 and 3 make "slides_v1.Presentation".
    const std::string kind = parts[parts.size() - 3] + "." + parts[parts.size() - 2];
    auto text = TRY(core::read_file(file));
    auto parsed = core::parse_json(text);
    if (!parsed) return core::fail("fixture {}: {}", name, parsed.error());
    core::Json value = std::move(*parsed);
    if (!value.is_object()) return core::fail("fixture {}: expected a JSON object", name);
    // Done before the value is stored, so handlers and readers only meet finished addresses.
    fake_google::place_origin(value, base_url());
    // The id becomes the key in the State's map, so a known kind without a non-empty string id is
    // refused together with the unknown kinds.
    const auto has_string = [&value](const char* key) { return !fake_google::string_member(value, key).empty(); };
    if (kind == "slides_v1.Presentation" && has_string("presentationId")) {
        add_presentation(std::move(value));
    } else if (kind == "docs_v1.Document" && has_string("documentId")) {
        add_document(std::move(value));
    } else if (kind == "drive_v3.File" && has_string("id")) {
        add_drive_file(std::move(value));
    } else {
        return core::fail("fixture {}: not a {} with its id, or a kind this fake does not serve", name, kind);
    }
    return {};
}

void FakeGoogle::add_presentation(core::Json deck) {
    impl_->locked([&](fake_google::State& state) {
        // A revision the deck brings along is kept, so a test can compare against the one written
        // in its fixture.
        if (!deck.contains("revisionId")) deck["revisionId"] = state.fresh("rev-");
        // Copied out before the deck is moved into the map. Adding an id again replaces the
        // earlier deck.
        const std::string id = fake_google::string_member(deck, "presentationId");
        state.presentations[id] = std::move(deck);
    });
}

void FakeGoogle::add_document(core::Json document) {
    impl_->locked([&](fake_google::State& state) {
        if (!document.contains("revisionId")) document["revisionId"] = state.fresh("rev-");
        const std::string id = fake_google::string_member(document, "documentId");
        state.documents[id] = std::move(document);
    });
}

void FakeGoogle::add_drive_file(core::Json file) {
    impl_->locked([&](fake_google::State& state) {
        // Unlike decks and documents, a Drive record gets no revisionId. One without a string id
        // is stored under the empty key.
        const std::string id = fake_google::string_member(file, "id");
        state.drive_files[id] = std::move(file);
    });
}

void FakeGoogle::add_content(std::string name, std::string bytes, std::string content_type,
                             std::optional<std::string> token_of_file) {
    impl_->locked([&](fake_google::State& state) {
        state.content[std::move(name)] =
            fake_google::Content{std::move(bytes), std::move(content_type), std::move(token_of_file)};
    });
}

// The name goes in as given, without percent-encoding.
std::string FakeGoogle::content_url(std::string_view name) const {
    return base_url() + "/content/" + std::string(name);
}

void FakeGoogle::set_verdict(const std::string& file_id, BrokerVerdict verdict) {
    impl_->locked([&](fake_google::State& state) { state.verdicts[file_id] = std::move(verdict); });
}

void FakeGoogle::set_create_verdict(BrokerVerdict verdict) {
    impl_->locked([&](fake_google::State& state) { state.create_verdict = std::move(verdict); });
}

void FakeGoogle::accept_document_key(bool accepted) {
    impl_->locked([&](fake_google::State& state) { state.document_key_accepted = accepted; });
}

void FakeGoogle::grant(const std::string& file_id, const std::string& token) {
    impl_->locked([&](fake_google::State& state) { fake_google::accept_token(state, file_id, token); });
}

std::vector<std::string> FakeGoogle::tokens_for(const std::string& file_id) const {
    return impl_->locked([&](const fake_google::State& state) {
        // Uses find because the State is const here; asking about an unknown file gives an empty
        // list and adds no entry.
        const auto it = state.issued_tokens.find(file_id);
        return it == state.issued_tokens.end() ? std::vector<std::string>{} : it->second;
    });
}

std::vector<std::string> FakeGoogle::creation_tokens() const {
    return impl_->locked([](const fake_google::State& state) { return state.creation_tokens; });
}

void FakeGoogle::add_slides_kind(std::string name, FakeBatchKind kind) {
    impl_->locked([&](fake_google::State& state) {
        // A test's own kind takes whatever members it reads.
        state.slides_shapes.erase(name);
        // The name is moved only here, after the erase above has used it; in the other order the
        // erase would look for a moved-from string.
        state.slides_kinds[std::move(name)] = std::move(kind);
    });
}

void FakeGoogle::add_docs_kind(std::string name, FakeBatchKind kind) {
    impl_->locked([&](fake_google::State& state) {
        // Without its shape, a replaced built-in no longer has its members checked against the
        // built-in's list.
        state.docs_shapes.erase(name);
        state.docs_kinds[std::move(name)] = std::move(kind);
    });
}

// The only one of the three fault makers that sets a replacement reply, and that is what makes
// answer() skip the handler. The reply is built before the lock is taken.
void FakeGoogle::fail(FaultTarget target, int count, int status, std::string body) {
    FakeReply reply = fake_google::scripted_failure(status, std::move(body));
    impl_->locked([&](fake_google::State& state) {
        state.faults.push_back({std::move(target), count, std::move(reply)});
    });
}

void FakeGoogle::delay(FaultTarget target, int count, std::chrono::milliseconds delay) {
    impl_->locked([&](fake_google::State& state) {
        // The fields are target, count, replacement, delay and hang-up. The nullopt lets the
        // request be handled as usual before the delay is applied to its reply.
        state.faults.push_back({std::move(target), count, std::nullopt, delay, false});
    });
}

void FakeGoogle::hang_up(FaultTarget target, int count) {
    impl_->locked([&](fake_google::State& state) {
        state.faults.push_back({std::move(target), count, std::nullopt, std::chrono::milliseconds(0), true});
    });
}

std::optional<core::Json> FakeGoogle::presentation(const std::string& id) const {
    // The return type is spelled out because one branch returns nullopt and the other a Json,
    // which cannot be deduced as one type. The Json is copied under the lock, so later writes do
    // not show in it.
    return impl_->locked([&](const fake_google::State& state) -> std::optional<core::Json> {
        const auto it = state.presentations.find(id);
        if (it == state.presentations.end()) return std::nullopt;
        return it->second;
    });
}

std::optional<core::Json> FakeGoogle::document(const std::string& id) const {
    return impl_->locked([&](const fake_google::State& state) -> std::optional<core::Json> {
        const auto it = state.documents.find(id);
        if (it == state.documents.end()) return std::nullopt;
        return it->second;
    });
}

std::optional<core::Json> FakeGoogle::drive_file(const std::string& id) const {
    return impl_->locked([&](const fake_google::State& state) -> std::optional<core::Json> {
        const auto it = state.drive_files.find(id);
        if (it == state.drive_files.end()) return std::nullopt;
        return it->second;
    });
}

std::string FakeGoogle::revision(const std::string& id) const {
    return impl_->locked([&](const fake_google::State& state) {
        // Decks are searched before documents, so an id held by both reports the deck's revision.
        if (const auto it = state.presentations.find(id); it != state.presentations.end()) {
            return fake_google::string_member(it->second, "revisionId");
        }
        if (const auto it = state.documents.find(id); it != state.documents.end()) {
            return fake_google::string_member(it->second, "revisionId");
        }
        return std::string();
    });
}

std::optional<BucketObject> FakeGoogle::bucket_object(const std::string& name) const {
    return impl_->locked([&](const fake_google::State& state) -> std::optional<BucketObject> {
        const auto it = state.bucket.find(name);
        if (it == state.bucket.end()) return std::nullopt;
        // An entry can exist without an object, and then this gives nullopt just as for an unknown
        // name.
        return it->second.object;
    });
}

std::vector<std::string> FakeGoogle::bucket_names() const {
    return impl_->locked([](const fake_google::State& state) {
        std::vector<std::string> names;
        for (const auto& [name, entry] : state.bucket) {
            // Leaves out entries that hold no object, in line with bucket_object().
            if (entry.object) names.push_back(name);
        }
        return names;
    });
}

std::vector<RecordedRequest> FakeGoogle::requests() const { return impl_->server.requests(); }

std::vector<RecordedRequest> FakeGoogle::service_requests() const {
    std::vector<RecordedRequest> out;
    // requests() returns its own copy of the list, so moving elements out of it leaves the
    // server's record whole.
    for (auto& request : requests()) {
        const std::string path = request.path();
        if (path.starts_with("/api/") || path.starts_with("/bucket/")) out.push_back(std::move(request));
    }
    return out;
}

std::vector<RecordedRequest> FakeGoogle::google_requests() const {
    std::vector<RecordedRequest> out;
    for (auto& request : requests()) {
        const std::string path = request.path();
        // Together with service_requests() this does not cover everything: control requests and
        // paths outside these prefixes appear only in requests().
        if (path.starts_with("/v1/") || path.starts_with("/drive/") || path.starts_with("/content/")) {
            out.push_back(std::move(request));
        }
    }
    return out;
}

// ---- writes that race another editor

void FakeGoogle::move_revision_on(FaultTarget target, std::string presentation_id, int count) {
    impl_->locked([&](fake_google::State& state) {
        // Each call adds another entry, so moves for several files or paths can be scripted side
        // by side.
        state.revision_moves.push_back({std::move(target), std::move(presentation_id), count});
    });
}

void FakeGoogle::refuse_batches_containing(std::string text) {
    impl_->locked([&](fake_google::State& state) { state.refused_batch_text = std::move(text); });
}

// ---- Docs exports

void FakeGoogle::set_export_html(const std::string& document_id, std::string html) {
    impl_->locked([&](fake_google::State& state) {
        // Erasing, rather than storing an empty text, brings back the usual export. The control
        // route for exports edits the same map.
        if (html.empty()) {
            state.export_replacements.erase(document_id);
        } else {
            state.export_replacements[document_id] = std::move(html);
        }
    });
}

void FakeGoogle::append_export_markup(const std::string& document_id, std::string markup) {
    impl_->locked([&](fake_google::State& state) {
        if (markup.empty()) {
            state.export_additions.erase(document_id);
        } else {
            // The markup is added to the export, not to earlier markup: a second call for the same
            // document replaces the first.
            state.export_additions[document_id] = std::move(markup);
        }
    });
}

// ---- sharing

std::string FakeGoogle::add_project(core::Json project) {
    return impl_->locked(
        [&](fake_google::State& state) { return fake_google::add_project(state, std::move(project)); });
}

std::optional<core::Json> FakeGoogle::project(const std::string& id) const {
    return impl_->locked([&](const fake_google::State& state) -> std::optional<core::Json> {
        // Projects are kept as a list, which preserves their order and can hold malformed entries.
        // The type is checked before get_ref, which throws on anything but a string, so such
        // entries are passed over.
        for (const auto& project : state.sharing.projects) {
            const core::Json* own = core::json_member(&project, "id");
            if (own && own->is_string() && own->get_ref<const std::string&>() == id) return project;
        }
        return std::nullopt;
    });
}

std::vector<core::Json> FakeGoogle::projects() const {
    return impl_->locked([](const fake_google::State& state) { return state.sharing.projects; });
}

void FakeGoogle::set_chart_defaults(const std::string& project_id, core::Json data) {
    impl_->locked(
        [&](fake_google::State& state) { fake_google::set_chart_defaults(state, project_id, std::move(data)); });
}

void FakeGoogle::set_service_user(core::Json user) {
    impl_->locked([&](fake_google::State& state) { fake_google::set_service_user(state, std::move(user)); });
}

void FakeGoogle::set_chart_default_sets(std::vector<core::Json> sets) {
    impl_->locked([&](fake_google::State& state) { fake_google::set_chart_default_sets(state, std::move(sets)); });
}

std::vector<core::Json> FakeGoogle::chart_default_sets() const {
    return impl_->locked([](const fake_google::State& state) { return fake_google::chart_default_sets(state); });
}

// Lets members defined in other source files work on the State, since Impl and its locked() are
// visible only here. The callback runs with the mutex held, so it must not call a member that
// locks.
void FakeGoogle::change_state(const std::function<void(fake_google::State&)>& work) {
    impl_->locked([&](fake_google::State& state) { work(state); });
}

// Returns nothing, so the callback copies what it needs into a captured variable; a reference kept
// past the call would be read without the lock.
void FakeGoogle::read_state(const std::function<void(const fake_google::State&)>& work) const {
    impl_->locked([&](const fake_google::State& state) { work(state); });
}

void FakeGoogle::add_template_space(core::Json space) {
    impl_->locked([&](fake_google::State& state) { fake_google::add_template_space(state, std::move(space)); });
}

core::Json FakeGoogle::template_listing() const {
    return impl_->locked([](const fake_google::State& state) { return fake_google::template_listing(state); });
}

std::vector<core::Json> FakeGoogle::created_templates() const {
    return impl_->locked([](const fake_google::State& state) { return state.sharing.created_templates; });
}

std::vector<core::Json> FakeGoogle::template_operations() const {
    return impl_->locked([](const fake_google::State& state) { return state.template_ops.log; });
}

void FakeGoogle::change_template(const std::string& id, core::Json changes) {
    impl_->locked([&](fake_google::State& state) { fake_google::change_template(state, id, changes); });
}

void FakeGoogle::set_audit_events(core::Json events) {
    impl_->locked([&](fake_google::State& state) { state.sharing.audit_events = std::move(events); });
}

void FakeGoogle::set_organization_members(core::Json members) {
    impl_->locked([&](fake_google::State& state) { state.sharing.organization_members = std::move(members); });
}

// ---- requests in flight

std::size_t FakeGoogle::peak_in_flight(std::string_view path_prefix) const {
    return impl_->locked([&](const fake_google::State& state) { return fake_google::peak_in_flight(state, path_prefix); });
}

void FakeGoogle::reset_in_flight() {
    // A request still waiting out its delay was recorded when it was answered, so it is forgotten
    // here too.
    impl_->locked([](fake_google::State& state) { state.flights.clear(); });
}

}  // namespace hubtest
