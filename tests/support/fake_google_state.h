// The inside of FakeGoogle, shared by its role files: the Google APIs
// (fake_google_apis.cpp), batch updates (fake_google_batch.cpp), the vendor
// service (fake_google_service.cpp) and scripted faults
// (fake_google_faults.cpp), the service's projects and template spaces
// (fake_google_sharing.cpp). Everything here runs under FakeGoogle's one lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "support/fake_google.h"
#include "support/fake_http_server.h"

namespace hubtest::fake_google {

struct Content {
    std::string bytes;
    std::string content_type;
    std::optional<std::string> token_of_file;
};

// An object of the bucket from the moment its addresses are handed out.
struct BucketEntry {
    std::string upload_signature;
    std::string download_signature;
    std::string deletion_token;
    std::optional<BucketObject> object;  // after the upload
};

struct Fault {
    FaultTarget target;
    int remaining = 0;
    std::optional<FakeReply> replacement;  // answer this instead of handling
    std::chrono::milliseconds delay{0};
    bool hang_up = false;
};

struct State {
    std::string origin;
    std::string session_token;

    std::map<std::string, core::Json> presentations;
    std::map<std::string, core::Json> documents;
    std::map<std::string, core::Json> drive_files;
    std::map<std::string, Content> content;

    std::map<std::string, BrokerVerdict> verdicts;
    BrokerVerdict create_verdict;
    bool document_key_accepted = true;
    std::map<std::string, std::vector<std::string>> issued_tokens;  // by file id
    std::map<std::string, std::set<std::string>> accepted_tokens;   // by file id
    std::vector<std::string> creation_tokens;

    std::map<std::string, BucketEntry> bucket;
    std::vector<Fault> faults;
    std::map<std::string, FakeBatchKind> slides_kinds;
    // The members Google accepts in a request of a kind, checked before the
    // kind runs (kinds without one take any members).
    std::map<std::string, core::Json> slides_shapes;
    std::map<std::string, FakeBatchKind> docs_kinds;
    std::map<std::string, core::Json> docs_shapes;
    // Drive's HTML export of a document: a whole replacement, or markup
    // added at the end of its body (FakeGoogle::set_export_html and
    // append_export_markup).
    std::map<std::string, std::string> export_replacements;
    std::map<std::string, std::string> export_additions;

    // Writes that race another editor (FakeGoogle::move_revision_on,
    // refuse_batches_containing).
    struct RevisionMove {
        FaultTarget target;
        std::string presentation_id;
        int remaining = 0;
    };
    std::vector<RevisionMove> revision_moves;
    std::string refused_batch_text;

    // Every request's span from arrival until its reply was due, for
    // peak_in_flight (fake_google_flight.cpp).
    struct Flight {
        std::string path;
        std::chrono::steady_clock::time_point arrival;
        std::chrono::steady_clock::time_point reply_due;
    };
    std::vector<Flight> flights;

    // The service's projects in creation order, their chart-defaults "data"
    // by project id, the template spaces added by tests, and the templates
    // created into the user's own space (FakeGoogle::add_project, ...).
    struct Sharing {
        std::vector<core::Json> projects;
        std::map<std::string, core::Json> chart_defaults;
        std::vector<core::Json> spaces;
        std::vector<core::Json> user_templates;     // the user's space, one per id
        std::vector<core::Json> created_templates;  // every creation, in order
        core::Json audit_events = core::Json::array();
        core::Json organization_members = core::Json::array();
        std::uint64_t project_counter = 0;
    };
    Sharing sharing;
    // The template operations' side: changes, removals and copies of
    // templates (fake_google_templates.cpp).
    struct TemplateOps {
        // Every change, removal, copy and id-less creation: {"method", "id",
        // "body"} ("id" empty for a creation, "body" null when not JSON).
        std::vector<core::Json> log;
    };
    TemplateOps template_ops;
    // The user and the chart-defaults store on the service
    // (fake_google_chart_defaults.cpp).
    struct ChartDefaultsSync {
        // What GET /api/user answers, as it is.
        core::Json user = core::Json{{"id", 42}, {"email", "me@example.com"}, {"name", "Me"}};
        // The user's sets: {"id", "name", "style", "thumbnail", "position",
        // "shared", "version"}.
        std::vector<core::Json> sets;
    };
    ChartDefaultsSync chart_defaults_sync;
    // The files of shared PowerPoint templates and their signed addresses
    // (fake_google_template_files.cpp).
    struct TemplateFiles {
        // An upload between its start and its completion.
        struct Started {
            std::string template_id;
            std::string sha256;
            std::uint64_t size = 0;
            std::string content_md5;
            std::string bucket_name;
        };
        std::map<std::string, std::string> bytes;  // the service's file, by template id
        std::map<std::string, Started> started;    // by file id
        std::vector<core::Json> scripted_completions;
    };
    TemplateFiles template_files;
    // Template guides and the editions projects recorded
    // (fake_google_guides.cpp).
    struct Guides {
        std::map<std::string, core::Json> by_template;  // the guide's "data", by template id
        // {"id", "project_id", "template_id", "deck_url", "title",
        // "guide_version", "created_at", "made_by"}, in the order recorded.
        std::vector<core::Json> editions;
    };
    Guides guides;

    std::uint64_t counter = 0;
    // A fresh text: prefix followed by a number never handed out before.
    std::string fresh(std::string_view prefix);
};

// A request as the role files see it: the path cut into percent-decoded
// segments; a trailing ":action" (":batchUpdate") is split off the last one.
struct Request {
    const RecordedRequest& raw;
    std::vector<std::string> segments;
    std::string action;

    static Request parse(const RecordedRequest& raw);
    std::optional<std::string> bearer() const;
    // The body as JSON; nothing when it is not JSON.
    std::optional<core::Json> json_body() const;
};

FakeReply json_reply(int status, const core::Json& body);
FakeReply text_reply(int status, std::string body, std::string content_type);
// Google's error shape: {"error":{"code","message","status"}}.
FakeReply google_error(int code, std::string_view status, std::string_view message);
// A string value of a JSON object, or the empty text.
std::string string_member(const core::Json& object, std::string_view key);

// Google's side; each is handed the requests whose path is its own.
FakeReply answer_slides(State& state, const Request& request);
FakeReply answer_docs(State& state, const Request& request);
FakeReply answer_drive(State& state, const Request& request);
FakeReply answer_content(State& state, const Request& request);

// Batch updates: applies every request of `body` to a copy of `file` and
// keeps the copy only when all succeeded. `id_key` names the file's id
// member ("presentationId" or "documentId"), `api` the section of the enum
// table its requests are checked against ("slides_v1" or "docs_v1").
FakeReply apply_batch(State& state, core::Json& file, const std::map<std::string, FakeBatchKind>& kinds,
                      const std::map<std::string, core::Json>& shapes, const core::Json& body, std::string_view id_key,
                      std::string_view api);
// The Slides request kinds the Hub sends, applied to the stored deck as
// Google applies them (fake_google_slides.cpp, fake_google_text.cpp).
void add_builtin_slides_kinds(State& state);
// The Docs request kinds the Hub sends (fake_google_docs.cpp).
void add_builtin_docs_kinds(State& state);
// Drive's HTML export of a stored document (fake_google_docs_html.cpp).
std::string export_document_html(const State& state, const std::string& id, const core::Json& document);

// Google fetches a picture while a batch runs: from this fake's bucket or
// content addresses. The content address of the copy Google keeps, or
// Google's refusal.
core::Result<std::string> fetch_picture(State& state, const std::string& url);

// A request's members against the shape Google accepts: an object of
// member shapes, a one-item array for a list, or a leaf word ("string",
// "number", "integer", "boolean", "string_map"). The error reads as Google's
// at `path` ("requests[0].createSlide").
core::Status check_members(const core::Json& value, const core::Json& shape, const std::string& path);
// Google's refusal of a value at a path: "Invalid value at '<path>' (<type>), <value>".
std::string invalid_value(const std::string& path, std::string_view type, const core::Json& value);
// A request's enum members and picture addresses against the table in
// google_enums.json for `api` ("slides_v1", "docs_v1"); `kind` is the
// request's kind ("createImage") and `path` where it sits
// ("requests[0].createImage").
core::Status check_request_values(std::string_view api, const std::string& kind, const core::Json& parameters,
                                  const std::string& path);
// The members a field mask names ("bold,fontSize", "outline.weight", or "*"
// for every top-level member of the shape), each checked to be a member of
// the shape; an empty mask is refused.
core::Result<std::vector<std::string>> masked_fields(const std::string& fields, const core::Json& shape);

// The vendor service: /api/... and the bucket's /bucket/{name}.
FakeReply answer_service(State& state, const Request& request);
// The sharing routes (projects, chart defaults, template spaces, audit events,
// organisation members), and the service's "no route" 404 for every other
// /api/ request that reaches them.
FakeReply answer_sharing(State& state, const Request& request);
// The routes that answer_sharing hands on first; each answers nothing for a
// request that is not its own.
std::optional<FakeReply> answer_template_ops(State& state, const Request& request);
std::optional<FakeReply> answer_chart_defaults_sync(State& state, const Request& request);
std::optional<FakeReply> answer_template_files(State& state, const Request& request);
std::optional<FakeReply> answer_guides(State& state, const Request& request);
// The listed template of that id, wherever its space is; null when none.
core::Json* listed_template(State& state, const std::string& id);
// Someone else changes a template: the changes applied, its version raised.
void change_template(State& state, const std::string& id, const core::Json& changes);
// The seeds and the list of the chart-defaults routes.
void set_service_user(State& state, core::Json user);
void set_chart_default_sets(State& state, std::vector<core::Json> sets);
std::vector<core::Json> chart_default_sets(const State& state);
// The service's error shapes: {"message"} and {"errors": {member: [text]}}.
FakeReply message_reply(int status, std::string_view message);

// The seeds of the sharing routes, for FakeGoogle and its control routes.
std::string add_project(State& state, core::Json project);
void set_chart_defaults(State& state, const std::string& project_id, core::Json data);
void add_template_space(State& state, core::Json space);
core::Json template_listing(const State& state);
// POST /__fake/sharing: {"projects"?: [project...], "chart_defaults"?:
// {project id: data}, "spaces"?: [space...]}, checked whole before any of it
// is seeded. Answers {"project_ids": [...]} (the ids of the seeded projects).
FakeReply seed_sharing(State& state, const core::Json& body);

// What fail() answers instead of handling a request.
FakeReply scripted_failure(int status, std::string body);
// POST /__fake/fault: {"path", "prefix"?, "method"?, "count", "status",
// "body"?}, as FakeGoogle::fail() scripts it.
FakeReply seed_fault(State& state, const core::Json& body);
FakeReply answer_bucket(State& state, const Request& request);
// Grants the file's Google requests to a token.
void accept_token(State& state, const std::string& file_id, const std::string& token);

// The racing-editor faults: a revision moved before the request is handled,
// or the refusal that replaces a batch update's answer.
void move_revisions(State& state, const RecordedRequest& request);
std::optional<FakeReply> refused_batch(const State& state, const Request& request);

// Uses one count of the first fault that fits the request, if any.
std::optional<Fault> take_fault(State& state, const RecordedRequest& request);
// A fault's delay and hang-up applied to a reply that was handled.
FakeReply with_fault(FakeReply reply, const Fault& fault);

// Records a request handled now that arrived at `arrival` and whose reply
// goes out after `delay`.
void record_flight(State& state, std::string path, std::chrono::steady_clock::time_point arrival,
                   std::chrono::milliseconds delay);
// The most recorded requests under the prefix whose spans overlap.
std::size_t peak_in_flight(const State& state, std::string_view path_prefix);

}  // namespace hubtest::fake_google
