// Writes the request bodies that Google access sends for writes and
// creations, one file each, named "<name>.<namespace>.<Type>.json" after the
// request type of Google's API that the body must be, so a type checker can
// hold each body against Google's published types.
//
//     GOOGLE_BODIES_DIR=out google_bodies      (or: google_bodies out)
//
// The operations run against a scripted loopback server that plays Google
// and the service; the bodies are the ones that server received.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/json.h"
#include "gdocs/client.h"
#include "gslides/client.h"
#include "gslides/operations.h"
#include "runtime/runtime.h"
#include "support/fake_http_server.h"

namespace {

namespace gc = gslides::client;
using core::Json;

constexpr const char* kDeck = "deck1";
constexpr const char* kRevision = "rev-41";

// A few requests of the kinds a commit sends: a new text box placed on a
// slide, its text, and the removal of an old element.
Json sample_requests() {
    return Json::parse(R"([
      {"createShape": {"objectId": "pw_0123456789abcdef0123", "shapeType": "TEXT_BOX",
        "elementProperties": {"pageObjectId": "p1",
          "size": {"width": {"magnitude": 3000000, "unit": "EMU"}, "height": {"magnitude": 500000, "unit": "EMU"}},
          "transform": {"scaleX": 1.0, "scaleY": 1.0, "shearX": 0.0, "shearY": 0.0,
                        "translateX": 457200, "translateY": 228600, "unit": "EMU"}}}},
      {"insertText": {"objectId": "pw_0123456789abcdef0123", "insertionIndex": 0, "text": "Quarterly revenue"}},
      {"updateTextStyle": {"objectId": "pw_0123456789abcdef0123", "textRange": {"type": "ALL"},
        "style": {"bold": true, "fontSize": {"magnitude": 18.0, "unit": "PT"},
                  "foregroundColor": {"opaqueColor": {"rgbColor": {"red": 0.2, "green": 0.4, "blue": 0.6}}}},
        "fields": "bold,fontSize,foregroundColor"}},
      {"deleteObject": {"objectId": "old_chart"}}
    ])");
}

struct Dump {
    std::string file;    // "<name>.<ns>.<Type>.json"
    std::string method;  // of the request whose body it is
    std::string path;
    int nth = 0;  // which such request, in order of arrival
};

void script(hubtest::FakeHttpServer& server) {
    const std::string token = R"({"status":"authorized","access_token":"google-token"})";
    server.expect("POST", "/api/google/access-token").repeatedly().reply(200, token);
    server.expect("POST", "/api/google/create-token").repeatedly().reply(200, token);
    server.expect("POST", "/v1/presentations/deck1:batchUpdate").repeatedly().reply(200, R"({"replies":[]})");
    server.expect("POST", "/drive/v3/files/deck1/copy").reply(200, R"x({"id":"copy1","name":"Board deck (copy)"})x");
    server.expect("PATCH", "/drive/v3/files/copy1").reply(200, R"({"id":"copy1"})");
    server.expect("POST", "/v1/presentations").reply(200, R"({"presentationId":"new1"})");
    server.expect("POST", "/v1/documents").reply(200, R"({"documentId":"doc1"})");
}

// What went wrong with one operation's run, if anything.
template <typename T>
core::Status outcome_of(const char* name, const core::Result<gc::GResult<T>>& outcome) {
    if (!outcome.ok()) return core::fail("{} failed: {}", name, outcome.error());
    if (!outcome->ok()) return core::fail("{} failed: {}", name, outcome->error().debug());
    return {};
}

// Runs every operation; the first failure ends the run with its text.
core::Status run_operations(runtime::Runtime& runtime, gc::Access& access) {
    const gc::Google google{access};
    TRY(outcome_of("batch_update", runtime.block_on(gc::batch_update(google, kDeck, sample_requests()))));
    TRY(outcome_of("guarded batch_update",
                   runtime.block_on(gc::batch_update(google, kDeck, sample_requests(), std::string(kRevision)))));
    TRY(outcome_of("copy_presentation", runtime.block_on(gc::copy_presentation(google, kDeck, "Board deck (copy)"))));
    TRY(outcome_of("set_template_tag", runtime.block_on(gc::set_template_tag(google, "copy1", "template7"))));
    TRY(outcome_of("create_presentation", runtime.block_on(gc::create_presentation(google, "Launch plan"))));
    TRY(outcome_of("create_document", runtime.block_on(gdocs::client::create_document(google, "Launch notes"))));
    return {};
}

core::Status write_bodies(const hubtest::FakeHttpServer& server, const std::filesystem::path& folder) {
    const std::vector<Dump> dumps = {
        {"batch_update.slides_v1.BatchUpdatePresentationRequest.json", "POST", "/v1/presentations/deck1:batchUpdate",
         0},
        {"batch_update_guarded.slides_v1.BatchUpdatePresentationRequest.json", "POST",
         "/v1/presentations/deck1:batchUpdate", 1},
        {"copy.drive_v3.File.json", "POST", "/drive/v3/files/deck1/copy", 0},
        {"tag.drive_v3.File.json", "PATCH", "/drive/v3/files/copy1", 0},
        {"create.slides_v1.Presentation.json", "POST", "/v1/presentations", 0},
        {"create.docs_v1.Document.json", "POST", "/v1/documents", 0},
    };
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return core::fail("cannot make {}: {}", folder.string(), error.message());
    const auto requests = server.requests();
    for (const auto& dump : dumps) {
        int seen = 0;
        const hubtest::RecordedRequest* found = nullptr;
        for (const auto& request : requests) {
            if (request.method == dump.method && request.path() == dump.path && seen++ == dump.nth) {
                found = &request;
                break;
            }
        }
        if (!found) return core::fail("no {} {} request #{} arrived", dump.method, dump.path, dump.nth + 1);
        // Pretty, so that a type checker's complaint points at a readable line.
        auto body = core::parse_json(found->body);
        if (!body.ok()) return core::fail("{}: {}", dump.file, body.error());
        std::ofstream out(folder / dump.file, std::ios::binary | std::ios::trunc);
        out << core::to_pretty_json(*body) << "\n";
        if (!out) return core::fail("cannot write {}", (folder / dump.file).string());
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    const char* from_env = std::getenv("GOOGLE_BODIES_DIR");
    const std::string folder = from_env && *from_env ? from_env : (argc > 1 ? argv[1] : "");
    if (folder.empty()) {
        std::fprintf(stderr, "usage: GOOGLE_BODIES_DIR=<folder> google_bodies (or google_bodies <folder>)\n");
        return 2;
    }
    hubtest::FakeHttpServer server;
    script(server);
    gc::AccessOptions options;
    options.session_token = [] { return std::optional<std::string>("session-token"); };
    options.service_base = [&server]() -> core::Result<std::string> { return server.base_url(); };
    options.endpoints = gc::GoogleEndpoints::loopback(server.base_url());
    gc::Access access(std::move(options));
    core::Status done;
    {
        runtime::Runtime runtime(runtime::RuntimeOptions{2, 8});
        done = run_operations(runtime, access);
    }
    if (done.ok()) done = write_bodies(server, folder);
    if (!done.ok()) {
        std::fprintf(stderr, "google_bodies: %s\n", done.error().c_str());
        return 1;
    }
    std::printf("google_bodies: wrote 6 bodies into %s\n", folder.c_str());
    return 0;
}
