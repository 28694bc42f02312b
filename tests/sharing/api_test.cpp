/*
 * Makes calls to the sharing service against a scripted HTTP peer on loopback and checks both what
 * went over the wire and what the caller gets back. A test sets a reply for a path, calls through
 * the fixture, which blocks until the reply is in, and then reads the recorded requests. The
 * client finds the peer through PLOTWRIGHT_URL, so that variable has to be set before a call. Test
 * and peer process share only a script file and a log file. The last test needs no peer: it checks
 * how error texts are reworded for the user.
 */
#include "sharing/api.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/json.h"
#include "runtime/runtime.h"
#include "sharing/sharing.h"
#include "sharing_peers.h"
#include "support/child_process.h"
#include "support/env.h"

namespace sharing_api_test {

namespace fs = std::filesystem;
using core::Json;
using Headers = std::vector<std::pair<std::string, std::string>>;

// recording_peer.py on loopback: what it answers per path is scripted here,
// and every request it received can be read back with its headers in the
// order they came.
class RecordingPeer {
   public:
    // The script has to exist before the peer starts. The peer then prints one line, a word
    // followed by its port; waiting for the line break makes sure that the number is not read half
    // written.
    RecordingPeer() {
        rewrite_script();
        child_ = std::make_unique<hubtest::Child>(
            std::vector<std::string>{sharingtest::python_path(), sharingtest::peer_script("recording_peer.py").string(),
                                     (dir_ / "script.json").string(), (dir_ / "log.jsonl").string()},
            hubtest::ChildStreams{.out = dir_ / "out.txt", .err = dir_ / "err.txt"});
        EXPECT_TRUE(child_->spawned());
        EXPECT_TRUE(hubtest::wait_for_text(dir_ / "out.txt", "\n", std::chrono::seconds(20)))
            << hubtest::read_file(dir_ / "err.txt");
        std::istringstream line(hubtest::read_file(dir_ / "out.txt"));
        std::string word;
        line >> word >> port_;
    }

    std::string base_url() const { return fmt::format("http://127.0.0.1:{}", port_); }

    // A reply replaces an earlier one for the same path and counts from the next request on; the
    // other paths keep theirs, because the whole table is written out again.
    void answer(const std::string& path, int status, const std::string& body, const Headers& headers = {}) {
        // The body travels as hex because JSON text cannot carry bytes that are not valid UTF-8,
        // which some tests send. Headers are a list of pairs, so their order is kept.
        Json reply = {{"status", status}, {"headers", Json::array()}, {"body_hex", hex(body)}};
        for (const auto& [name, value] : headers) reply["headers"].push_back(Json::array({name, value}));
        routes_[path] = std::move(reply);
        rewrite_script();
    }

    // The log is read from its start each time and only grows, so a test that makes several calls
    // compares with an earlier count or looks at the last entry.
    std::vector<Json> requests() const {
        std::vector<Json> seen;
        std::ifstream log(dir_ / "log.jsonl");
        for (std::string line; std::getline(log, line);) seen.push_back(core::parse_json(line).value());
        return seen;
    }

   private:
    // Each byte becomes exactly two digits, so a line feed gives 0a and not a. Going through
    // unsigned char keeps bytes above 0x7f from turning into negative numbers.
    static std::string hex(const std::string& bytes) {
        std::string out;
        for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
        return out;
    }

    // Whole or not at all: the peer reads the script at every request.
    void rewrite_script() {
        // Both names are in the same folder, so the rename stays within one file system and
        // replaces the old script in a single step.
        hubtest::write_file(dir_ / "script.tmp", core::to_compact_json(routes_));
        fs::rename(dir_ / "script.tmp", dir_ / "script.json");
    }

    // Members are destroyed in reverse order, so the child object goes before the folder that
    // holds its script, log and output.
    hubtest::TempDir dir_;
    Json routes_ = Json::object();
    std::unique_ptr<hubtest::Child> child_;
    int port_ = 0;
};

class ServiceCalls : public testing::Test {
   protected:
    // The members, app included, already exist when this body runs. Setting the address this late
    // is enough because it is looked up for a call and not when app is created.
    ServiceCalls() { signed_in.home().env().set("PLOTWRIGHT_URL", peer.base_url()); }

    // The call is asynchronous; running it to its end here lets the tests read the reply and then
    // the peer's log in plain sequence.
    core::Result<Json> call(sharing::Sharing& on, std::string method, std::string path,
                            std::optional<Json> body = std::nullopt, bool via_agent = false) {
        return runtime.block_on(sharing::api_as(on, std::move(method), std::move(path), std::move(body), via_agent));
    }
    core::Result<Json> call(std::string method, std::string path, std::optional<Json> body = std::nullopt,
                            bool via_agent = false) {
        return call(*app, std::move(method), std::move(path), std::move(body), via_agent);
    }

    sharingtest::SignedHome signed_in{"api-token"};
    RecordingPeer peer;
    runtime::Runtime runtime;
    // Declared last and so destroyed first, since it works with the sessions that belong to
    // signed_in.
    std::shared_ptr<sharing::Sharing> app = sharing::Sharing::create({.sessions = signed_in.sessions()});
};

// The body a request carried, from the peer's hex.
std::string body_of(const Json& request) {
    const std::string hex = request.at("body_hex").get<std::string>();
    std::string bytes;
    // Two digits make one byte, so c3a9 becomes the two bytes of é. The bound looks one digit
    // ahead and never reads a pair that is cut short.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// A list of pairs, not a map, so that comparing it also checks the order and any repeated header.
Headers headers_of(const Json& request) {
    Headers headers;
    for (const Json& header : request.at("headers")) {
        headers.emplace_back(header.at(0).get<std::string>(), header.at(1).get<std::string>());
    }
    return headers;
}

TEST_F(ServiceCalls, sends_its_headers_in_their_order_with_the_agent_mark_and_a_body_only_when_asked) {
    peer.answer("/api/projects", 200, R"({"data": []})");
    // The Host header carries the address and port without the scheme, and the port differs from
    // run to run, so it is cut from the base address.
    const std::string host = peer.base_url().substr(std::string("http://").size());
    const Headers common = {{"Host", host},
                            {"Authorization", "Bearer api-token"},
                            {"Accept", "application/json"},
                            {"X-Plotwright-Client", "hub"},
                            {"X-Hub-Brand", "quenda"}};
    const Json body = {{"name", "Équipe"}, {"members", {1, 2}}};
    // Content-Length counts bytes of the serialized text and not characters, which matters here
    // because É takes two bytes in UTF-8.
    const std::string length = std::to_string(core::to_compact_json(body).size());
    // The agent mark comes before the two body headers. A request without a body has neither of
    // those, even when its method is a write such as DELETE.
    const struct {
        const char* name;
        const char* method;
        bool via_agent;
        std::optional<Json> body;
        Headers after;  // what follows the common headers
    } cases[] = {
        {"plain read", "GET", false, std::nullopt, {}},
        {"for an agent", "GET", true, std::nullopt, {{"X-Plotwright-Via-Agent", "1"}}},
        {"with a body", "POST", false, body, {{"Content-Type", "application/json"}, {"Content-Length", length}}},
        {"for an agent with a body",
         "PATCH",
         true,
         body,
         {{"X-Plotwright-Via-Agent", "1"}, {"Content-Type", "application/json"}, {"Content-Length", length}}},
        {"a write without a body", "DELETE", false, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = peer.requests().size();
        const auto reply = call(c.method, "/api/projects", c.body, c.via_agent);
        ASSERT_TRUE(reply.ok()) << reply.error();
        EXPECT_EQ(*reply, Json({{"data", Json::array()}}));
        const auto seen = peer.requests();
        // Exactly one more request than before: this rules out a silent retry as well as a call
        // that never went out.
        ASSERT_EQ(seen.size(), before + 1);
        const Json& request = seen.back();
        EXPECT_EQ(request.at("method"), c.method);
        EXPECT_EQ(request.at("target"), "/api/projects");
        Headers expected = common;
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        // The whole list is compared, so a header that is added, missing or moved fails the row.
        EXPECT_EQ(headers_of(request), expected);
        if (c.body) {
            EXPECT_EQ(body_of(request), core::to_compact_json(*c.body));
        } else {
            EXPECT_EQ(body_of(request), "");
        }
    }
}

TEST_F(ServiceCalls, sends_nothing_for_an_invalid_method_or_without_a_session) {
    // The last two rows fix the order of the checks: without a session the answer is the request
    // to sign in, whether or not the method is valid.
    const struct {
        const char* name;
        bool signed_in;
        const char* method;
        const char* expected;
    } cases[] = {
        {"blank inside", true, "G ET", "invalid HTTP method"},
        {"empty", true, "", "invalid HTTP method"},
        {"line break", true, "GET\r\nX-Evil: 1", "invalid HTTP method"},
        {"separator", true, "GE(T", "invalid HTTP method"},
        {"signed out, valid method", false, "GET", "Sign in to Plotwright first."},
        {"signed out, invalid method", false, "G ET", "Sign in to Plotwright first."},
    };
    sharingtest::SignedHome signed_out(std::nullopt);
    // The signed-out home points at the same peer, so a request sent by mistake would show up in
    // the log that is checked at the end.
    signed_out.home().env().set("PLOTWRIGHT_URL", peer.base_url());
    auto nobody = sharing::Sharing::create({.sessions = signed_out.sessions()});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = call(c.signed_in ? *app : *nobody, c.method, "/api/projects");
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error(), c.expected);
    }
    // The log gathers the requests of all rows, so one look after the loop covers each of them.
    EXPECT_TRUE(peer.requests().empty());
}

TEST_F(ServiceCalls, a_method_is_sent_as_written_and_the_path_with_its_query) {
    // The reply is scripted for the bare path, while the recorded target keeps its query. The
    // escape %2F must arrive as written and not be decoded to a slash.
    peer.answer("/api/projects/p1", 200, "{}");
    const auto reply = call("get", "/api/projects/p1?include=members&x=%2F");
    ASSERT_TRUE(reply.ok()) << reply.error();
    const auto seen = peer.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].at("method"), "get");
    EXPECT_EQ(seen[0].at("target"), "/api/projects/p1?include=members&x=%2F");
}

TEST_F(ServiceCalls, trailing_slashes_of_the_base_address_never_double_the_path_slash) {
    peer.answer("/api/projects", 200, "[1]");
    for (const char* slashes : {"/", "///"}) {
        SCOPED_TRACE(slashes);
        // The same app is used for both rows, so the changed address must be picked up at the next
        // call. Joined as it stands, the second one would ask for ////api/projects.
        signed_in.home().env().set("PLOTWRIGHT_URL", peer.base_url() + slashes);
        const auto reply = call("GET", "/api/projects");
        ASSERT_TRUE(reply.ok()) << reply.error();
        EXPECT_EQ(*reply, Json::array({1}));
        EXPECT_EQ(peer.requests().back().at("target"), "/api/projects");
    }
}

TEST_F(ServiceCalls, a_redirect_is_an_error_and_its_target_is_never_asked) {
    peer.answer("/api/moved", 302, "", {{"Location", peer.base_url() + "/api/target"}});
    // The target would answer with success, so a client that followed the redirect would be given
    // away by its result as well as by a second request.
    peer.answer("/api/target", 200, R"({"reached": true})");
    const auto reply = call("GET", "/api/moved");
    ASSERT_FALSE(reply.ok());
    EXPECT_TRUE(reply.error().starts_with("302")) << reply.error();
    const auto seen = peer.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].at("target"), "/api/moved");
}

TEST_F(ServiceCalls, an_unreachable_service_is_said_so) {
    // A port that was just free: nothing listens there.
    signed_in.home().env().set("PLOTWRIGHT_URL", "http://127.0.0.1:1");
    const auto reply = call("GET", "/api/projects");
    ASSERT_FALSE(reply.ok());
    EXPECT_TRUE(reply.error().starts_with("Plotwright could not be reached: ")) << reply.error();
    // The reason after the colon comes from the transport and may vary, so the test only asks that
    // there is one.
    EXPECT_GT(reply.error().size(), std::string("Plotwright could not be reached: ").size());
}

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST_F(ServiceCalls, error_texts_are_what_python_makes_of_the_same_reply) {
    // Two rows press on the length limit. The multibyte one has 300 characters but 750 bytes, so
    // counting bytes would cut elsewhere. The other puts a three-byte character in place 200,
    // after 199 letters, with an invalid byte right behind it.
    const struct {
        const char* name;
        int status;
        std::string body;
    } cases[] = {
        {"errors, keys in reverse order", 422, R"({"errors": {"zeta": ["last"], "alpha": ["first", "second"]}})"},
        {"errors, a plain string", 422, R"({"errors": {"b": "bee", "a": "ay"}})"},
        {"errors, non-ASCII keys sort by bytes", 422, R"({"errors": {"é": ["accent"], "z": ["zed"]}})"},
        {"errors, first value a number", 422, R"({"errors": {"a": 5, "b": "bee"}, "message": "fallback"})"},
        {"errors, first value an empty list", 422, R"({"errors": {"a": [], "b": "bee"}, "message": "fallback"})"},
        {"errors, empty object", 422, R"({"errors": {}, "message": "fallback"})"},
        {"errors an array", 403, R"({"errors": ["no"], "message": "Forbidden here"})"},
        {"message", 403, R"({"message": "You may not."})"},
        {"message not text", 409, R"({"message": {"text": "x"}})"},
        {"300 multibyte characters", 502, repeated("é☃", 150)},
        {"long plain text", 502, repeated("abcdefghij", 30)},
        {"invalid UTF-8", 500, "bad \xff\xfe bytes \xe2\x82 cut \xc3"},
        {"invalid UTF-8 at the cut", 500, repeated("a", 199) + "\xe2\x82\xac\xff"},
        {"an empty 500", 500, ""},
        {"HTML", 503, "<html><body><h1>Service Unavailable</h1></body></html>"},
        {"JSON then garbage", 400, R"({"message": "m"} trailing)"},
        {"a JSON string", 400, R"("just text")"},
        {"404 with a route", 404, R"({"message": "no route for GET /api/x"})"},
    };
    hubtest::TempDir bodies;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.answer("/api/fails", c.status, c.body);
        // The body reaches the script through a file, so that invalid UTF-8 and an empty body
        // arrive there as the same bytes that the peer sends.
        hubtest::write_file(bodies / "body", c.body);
        // The expected text is computed for each row from the same status and body instead of
        // being typed in, so the two implementations are held to each other.
        const std::string expected =
            sharingtest::python_oracle({"error", std::to_string(c.status), (bodies / "body").string()});
        const auto reply = call("GET", "/api/fails");
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error(), expected);
    }
}

TEST_F(ServiceCalls, a_success_answers_its_json_or_null) {
    // Any status from 200 to 299 in the table is a success, and a body that is not one complete
    // JSON value then gives null and not an error. Two values in a row, as in the 201 row, also
    // give null and not the first of them.
    const struct {
        const char* name;
        int status;
        std::string body;
        Json expected;
    } cases[] = {
        {"204, empty", 204, "", Json()},
        {"200, HTML", 200, "<html>ok</html>", Json()},
        {"200, JSON with blanks around", 200, " \n{\"data\": [1, \"é\"]}\n ", Json({{"data", {1, "é"}}})},
        {"201, JSON then garbage", 201, R"({"a": 1} {"b": 2})", Json()},
        {"200, empty", 200, "", Json()},
        {"299, a number", 299, "42", Json(42)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.answer("/api/ok", c.status, c.body);
        const auto reply = call("POST", "/api/ok", Json::object());
        ASSERT_TRUE(reply.ok()) << reply.error();
        EXPECT_EQ(*reply, c.expected);
    }
}

TEST(FriendlyErrors, reword_service_statuses_and_leave_other_texts_alone) {
    const std::string unsupported(sharing::kUnsupportedText);
    const std::string gone(sharing::kNoLongerSharedText);
    // Only three ASCII digits followed by a blank count as a status. A 404 is then reworded,
    // depending on whether its text contains route in lower case; other statuses just lose the
    // prefix, and only once, so 409 409 conflict becomes 409 conflict. Without that form, as in
    // 404 alone or 4044 long, the text stays as it is.
    const struct {
        const char* error;
        std::string expected;
    } cases[] = {
        {"404 no route for GET /api/projects/x/y", unsupported},
        {"404 project not found", gone},
        {"404 Route missing", gone},  // only "route" in that case counts
        {"404 ", gone},
        {"403 Only owners can do that.", "Only owners can do that."},
        {"422 can't be blank", "can't be blank"},
        {"500 ", ""},
        {"409 409 conflict", "409 conflict"},
        {"Sign in to Plotwright first.", "Sign in to Plotwright first."},
        {"invalid HTTP method", "invalid HTTP method"},
        {"Plotwright could not be reached: Couldn't connect to server",
         "Plotwright could not be reached: Couldn't connect to server"},
        {"40 short", "40 short"},
        {"4044 long", "4044 long"},
        {"4x4 letters", "4x4 letters"},
        {"404", "404"},
        {"", ""},
        {" 404 leading blank", " 404 leading blank"},
        {"\xe0\xa5\xa6 x", "\xe0\xa5\xa6 x"},  // a digit of another script, three bytes long
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(sharing::friendly(c.error), c.expected);
    }
}

}  // namespace sharing_api_test
