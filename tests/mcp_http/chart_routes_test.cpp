// The chart-window routes end to end: each request goes through the layers
// to its route, the route drives a chart window whose page is played by the
// chart page stand-in, and the page answers through the Hub's commands.
#include "chart_png/chart_png.h"
#include "hub_fixture.h"
#include "popup/chart_windows.h"
#include "popup/registry.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <future>
#include <mutex>

#include <sys/stat.h>

namespace {

using namespace mcp_http_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::HasSubstr;

// Drives chart windows over HTTP through their whole life: create, wait until ready, edit, export,
// save and close, with the refusals and timeouts on the way. The helpers make a window whose page
// answers, or a silent one that leaves the request waiting. Tests of waiting run the request on a
// second thread while the first changes the window or its tables. Chart data is followed through
// the window's table and through the PNG files that carry it, so a title set at one end can be
// checked at the other.
std::string query_value(std::string_view text) {
    std::string out;
    // Unsigned, because isalnum is undefined for negative values, which a plain char may give for
    // bytes above 127.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else {
            // Two hex digits for each byte: a space becomes %20 and a NUL becomes %00, so even a
            // NUL reaches the route inside the query.
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

// The title is the mark the tests look for later, in the window's data or in a written PNG.
Json bar_chart(const std::string& title) {
    return Json{{"type", "bar"}, {"title", title}, {"canvas", {{"width", 640}, {"height", 400}}}};
}

class ChartRoutes : public HubFixture {
protected:
    // Returns without waiting for the page; a test that needs the chart rendered calls wait_ready
    // itself. If the request fails, the failure is recorded here and the label may be empty.
    std::string create(Json body) {
        const Reply reply = call("POST", "/mcp/create_async", std::move(body));
        EXPECT_EQ(reply.status, 200) << reply.body;
        const Json answer = reply.json();
        return answer.value("window_label", "");
    }

    // There are two ways to have no data: the file cannot be read, which also fails the test here,
    // or it reads well and carries none, which is left for the caller to judge.
    std::optional<Json> chart_data_in_png(const fs::path& path) {
        auto data = chart_png::extract_chart_data_from_png_path(path);
        EXPECT_TRUE(data.ok()) << data.error();
        return data.ok() ? *data : std::nullopt;
    }

    // A chart window whose page never answers: registered and shown, played
    // by nobody.
    std::string silent_window(const std::string& label, bool ready) {
        // The registry entry comes first, then the window, then the ready report, all under one
        // label.
        EXPECT_TRUE(popup::register_chart_window(*state, label, Json::object()).ok());
        platform::WindowOptions options;
        options.label = label;
        options.url = "hubwindow://localhost/index.html";
        EXPECT_TRUE(shell.create_window(options).ok());
        // With the report made, the window counts as rendered, so a later request is left waiting
        // for the page's answer and not for readiness.
        if (ready) {
            EXPECT_TRUE(popup::record_ready_report(*state, label, true).ok());
        }
        return label;
    }
};

// The steps form one chain on a single window, and later ones rely on the title and label from
// earlier ones.
TEST_F(ChartRoutes, an_agent_creates_drives_exports_saves_and_closes_a_chart) {
    const Reply created = call("POST", "/mcp/create_async", Json{{"chart_data", bar_chart("Revenue")}});
    ASSERT_EQ(created.status, 200) << created.body;
    const Json answer = created.json();
    const std::string label = answer["window_label"];
    EXPECT_THAT(label, testing::StartsWith("chart-"));
    // Compared as a whole object, so an added or missing member fails as well.
    EXPECT_EQ(answer, (Json{{"chart_ref", label}, {"status", "unsaved"}, {"surface", "hubwindow"}, {"window_label", label}}));
    // An agent's chart is prepared out of sight unless it asks to see it.
    EXPECT_FALSE(shell.window_info(label)->visible);

    const Reply ready = call("GET", "/mcp/wait_ready?window_label=" + label + "&timeout_ms=5000");
    ASSERT_EQ(ready.status, 200) << ready.body;
    EXPECT_EQ(ready.json()["status"], "ready");
    EXPECT_EQ(ready.json()["surface"], "hubwindow");
    EXPECT_GE(ready.json()["revision"].get<int>(), 1);

    const Reply op = call("POST", "/mcp/op", Json{{"window_label", label}, {"op", "edit"}, {"args", {{"title", "Margin"}}}});
    ASSERT_EQ(op.status, 200) << op.body;
    EXPECT_EQ(op.json()["status"], "unsaved");
    // Changing a title leaves the chart's size alone, so no resize is asked for.
    EXPECT_TRUE(op.json()["resized"].is_null());
    EXPECT_EQ(chart_data_of(label)["title"], "Margin");

    // The ending is accepted in capitals, and the path comes back as it was given.
    const fs::path png = dir / "margin.PNG";
    const Reply exported = call("POST", "/mcp/export_png", Json{{"window_label", label}, {"file_path", png.string()}});
    ASSERT_EQ(exported.status, 200) << exported.body;
    EXPECT_EQ(exported.json()["png_path"], png.string());
    EXPECT_EQ(exported.json()["surface"], "hubwindow");
    EXPECT_GT(exported.json()["width"].get<int>(), 0);
    const auto carried = chart_data_in_png(png);
    ASSERT_TRUE(carried.has_value());
    // "Margin" and not "Revenue" shows that the export took the edited chart.
    EXPECT_EQ((*carried)["title"], "Margin");

    const fs::path saved = dir / "saved.png";
    // Blanks around the path are trimmed before use: the answer and the file have the name without
    // them.
    const Reply save = call("POST", "/mcp/save", Json{{"window_label", label}, {"file_path", "  " + saved.string() + " "}});
    ASSERT_EQ(save.status, 200) << save.body;
    EXPECT_EQ(save.json(), (Json{{"ok", true}, {"png_path", saved.string()}, {"status", "saved"}}));
    EXPECT_TRUE(fs::exists(saved));

    const Reply svg = call("POST", "/mcp/export_svg", Json{{"window_label", label}, {"file_path", (dir / "c.svg").string()}});
    ASSERT_EQ(svg.status, 200) << svg.body;
    EXPECT_TRUE(fs::exists(svg.json()["svg_path"].get<std::string>()));

    const Reply listed = call("GET", "/mcp/windows");
    ASSERT_EQ(listed.status, 200);
    EXPECT_THAT(listed.body, HasSubstr(label));

    // The label is trimmed in the same way as the path.
    const Reply closed = call("POST", "/mcp/close", Json{{"window_label", " " + label + " "}});
    ASSERT_EQ(closed.status, 200) << closed.body;
    EXPECT_EQ(closed.json(), (Json{{"ok", true}, {"surface", "hubwindow"}}));
    EXPECT_FALSE(shell.has_window(label));
    // Closing is not repeatable: once the window is gone the same request gives 404.
    const Reply again = call("POST", "/mcp/close", Json{{"window_label", label}});
    EXPECT_EQ(again.status, 404);
    EXPECT_THAT(again.body, HasSubstr("window not found"));
}

TEST_F(ChartRoutes, get_reports_saved_unsaved_and_files) {
    const std::string label = create(Json{{"chart_data", bar_chart("Q1")}});
    wait_ready(label);
    Reply got = call("GET", "/mcp/get?window_label=" + label);
    ASSERT_EQ(got.status, 200) << got.body;
    // Fields come in their declared order, not sorted.
    EXPECT_THAT(got.body, testing::StartsWith(R"({"status":"unsaved","window_label":")"));
    EXPECT_EQ(got.json()["chart_data"]["title"], "Q1");

    const fs::path saved = dir / "q1.png";
    // Saving ties the window to the file, which is what turns the next answer from unsaved to
    // saved.
    ASSERT_EQ(call("POST", "/mcp/save", Json{{"window_label", label}, {"file_path", saved.string()}}).status, 200);
    // When both are given, window_label wins: the answer names the file that was saved and not the
    // path in the query.
    got = call("GET", "/mcp/get?window_label=" + label + "&path=/ignored.png");
    EXPECT_EQ(got.json()["status"], "saved");
    EXPECT_EQ(got.json()["png_path"], saved.string());

    // With a path alone the chart is read from the file, and no window is named.
    got = call("GET", "/mcp/get?path=" + saved.string());
    ASSERT_EQ(got.status, 200);
    // The first 40 characters end at the "j" of json_path, so the order of the members is checked
    // without the paths that follow.
    EXPECT_EQ(got.body.substr(0, 40), R"({"status":"saved","window_label":null,"j)");
    EXPECT_EQ(got.json()["chart_data"]["title"], "Q1");

    EXPECT_EQ(call("GET", "/mcp/get").status, 400);
    EXPECT_EQ(call("GET", "/mcp/get").body, "path is required");
    // An unknown label is no error here: it is answered as unsaved with its other details null.
    const Reply unknown = call("GET", "/mcp/get?window_label=chart-nobody");
    EXPECT_EQ(unknown.json(), (Json{{"status", "unsaved"}, {"window_label", "chart-nobody"}, {"json_path", nullptr},
                                    {"png_path", nullptr}, {"chart_data", nullptr}}));
}

TEST_F(ChartRoutes, a_chart_png_opens_in_a_window_that_knows_its_file) {
    const std::string source = create(Json{{"chart_data", bar_chart("From file")}});
    const fs::path png = dir / "from-file.png";
    ASSERT_EQ(call("POST", "/mcp/export_png", Json{{"window_label", source}, {"file_path", png.string()}}).status, 200);

    // Members the route does not know are passed over. Opening for an edit gives an unsaved chart
    // in a visible window, while open_async below reports the same file as saved.
    const Reply edited = call("POST", "/mcp/edit_async", Json{{"file_path", png.string()}, {"ignored", true}});
    ASSERT_EQ(edited.status, 200) << edited.body;
    const std::string label = edited.json()["window_label"];
    EXPECT_EQ(edited.json()["status"], "unsaved");
    EXPECT_TRUE(shell.window_info(label)->visible);
    const Reply listed = call("GET", "/mcp/windows");
    // The source window is open too, so the list is searched by label; the flag keeps a list
    // without the window from passing unnoticed.
    bool found = false;
    const Json windows = listed.json()["windows"];
    for (const auto& window : windows) {
        if (window["window_label"] != label) continue;
        found = true;
        EXPECT_EQ(window["file_path"], png.string());
        EXPECT_EQ(window["kind"], "chart");
    }
    EXPECT_TRUE(found) << label << " in " << listed.body;

    const Reply opened = call("POST", "/mcp/open_async", Json{{"file_path", png.string()}});
    ASSERT_EQ(opened.status, 200) << opened.body;
    EXPECT_EQ(opened.json()["status"], "saved");
    EXPECT_EQ(opened.json()["file_path"], png.string());
    const Reply got = call("GET", "/mcp/get?window_label=" + opened.json()["window_label"].get<std::string>());
    EXPECT_EQ(got.json()["status"], "saved");
    EXPECT_EQ(got.json()["chart_data"]["title"], "From file");

    // The dialog (cancelled by this shell's policy) stands in for a missing path.
    EXPECT_EQ(call("POST", "/mcp/open_async", Json::object()).json(), (Json{{"status", "cancelled"}}));

    // The right ending with the wrong content: the signature is checked, not the name alone.
    hubtest::write_file(dir / "plain.png", "not a picture");
    struct Case { std::string path; int status; std::string text; };
    const Case cases[] = {
        {(dir / "plain.png").string(), 400, "invalid png signature"},
        {(dir / "missing.png").string(), 400, "failed to read png file: "},
    };
    for (const auto& c : cases) {
        for (const char* route : {"/mcp/edit_async", "/mcp/edit", "/mcp/open_async"}) {
            const Reply refused = call("POST", route, Json{{"file_path", c.path}});
            EXPECT_EQ(refused.status, c.status) << route << " " << c.path;
            EXPECT_THAT(refused.body, HasSubstr(c.text)) << route;
        }
    }
}

// A path the agent gave that is no readable chart PNG is the agent's to fix:
// 400 from every route that reads one.
TEST_F(ChartRoutes, chart_reads_take_only_bounded_regular_files) {
    // Opening a pipe to read can block until somebody writes, so the file type has to be checked
    // before any read.
    const fs::path fifo = dir / "fifo.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Sparse: a gigabyte on paper, nothing on disk.
    const fs::path huge = dir / "huge.png";
    // The signature is valid, so that the size is what gets the file refused.
    hubtest::write_file(huge, std::string("\x89PNG\r\n\x1a\n", 8));
    // 1 << 30 is 1073741824 bytes, 16 times the limit of 67108864.
    fs::resize_file(huge, std::uintmax_t{1} << 30);
    struct Case {
        std::string path;
        std::string text;
    };
    // The texts are compared as beginnings, since what follows may depend on the system. In the
    // last case a C function would stop at the NUL and see just the pipe's path, so the NUL must
    // be found in the full string.
    const Case cases[] = {
        {fifo.string(), "failed to read png file: not a regular file"},
        {"/dev/zero", "failed to read png file: not a regular file"},
        {dir.path().string(), "failed to read png file: "},
        {huge.string(), "failed to read png file: larger than 67108864 bytes"},
        {"relative/chart.png", "failed to read png file: the path is not absolute"},
        {(dir / "fifo.png").string() + std::string(1, '\0') + "/etc/passwd",
         "failed to read png file: the path holds a NUL byte"},
    };
    for (const auto& c : cases) {
        // Encoded, because a raw NUL could not travel in the request target. The same paths go to
        // the POST routes as JSON strings.
        const Reply got = call("GET", "/mcp/get?path=" + query_value(c.path));
        EXPECT_EQ(got.status, 400) << c.path;
        EXPECT_THAT(got.body, testing::StartsWith(c.text)) << c.path;
        for (const char* route : {"/mcp/edit", "/mcp/edit_async", "/mcp/open_async"}) {
            const Reply refused = call("POST", route, Json{{"file_path", c.path}});
            EXPECT_EQ(refused.status, 400) << route << " " << c.path;
            EXPECT_THAT(refused.body, testing::StartsWith(c.text)) << route << " " << c.path;
        }
    }
}

TEST_F(ChartRoutes, a_png_without_chart_data_opens_nothing) {
    // A PNG whose chunks carry no "prIv": a header and the end.
    auto chunk = [](std::string type, std::string data) {
        // The length field of a PNG chunk is four bytes, highest first: 13 bytes of data give 0,
        // 0, 0, 13.
        const auto size = static_cast<std::uint32_t>(data.size());
        std::string out{char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
        // Four zero bytes fill the place of the checksum. The reader still reaches the end and
        // reports the missing chart data.
        return out + type + data + std::string(4, '\0');
    };
    // The byte counts are given because the header data holds NULs, and a string built from the
    // bare literal would stop at the first one. The 13 bytes describe a picture of one pixel by
    // one.
    const std::string pixel = std::string("\x89PNG\r\n\x1a\n", 8) +
                              chunk("IHDR", std::string("\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0", 13)) + chunk("IEND", "");
    hubtest::write_file(dir / "pixel.png", pixel);
    // Counted before the request, so that a window opened and left behind by the refusal would
    // show.
    const std::size_t windows_before = shell.window_labels().size();
    const Reply refused = call("POST", "/mcp/edit_async", Json{{"file_path", (dir / "pixel.png").string()}});
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, "no chart data found in png");
    EXPECT_EQ(shell.window_labels().size(), windows_before);
}

TEST_F(ChartRoutes, create_async_reads_surfaces_and_blank_charts) {
    // An empty body is a valid request and leads to a blank chart.
    const Reply blank = call("POST", "/mcp/create_async", Json::object());
    ASSERT_EQ(blank.status, 200) << blank.body;
    const std::string label = blank.json()["window_label"];
    // No chart data at all (not an empty object): the page starts its blank chart.
    wait_ready(label);
    EXPECT_EQ(chart_data_of(label)["type"], "clusteredBar");

    // The body itself may be the chart; "chart_data" wins over "chartData".
    const std::string whole = create(Json{{"type", "line"}, {"title", "Whole body"}});
    EXPECT_EQ(chart_data_of(whole)["title"], "Whole body");
    // The two spellings carry different titles, so the result shows which one was taken.
    const std::string both = create(Json{{"chart_data", {{"title", "snake"}}}, {"chartData", {{"title", "camel"}}}});
    EXPECT_EQ(chart_data_of(both)["title"], "snake");
    // A surface the route does not serve is no reason to refuse: the chart still gets a Hub
    // window.
    const std::string unknown_surface = create(Json{{"surface", "slides"}, {"chart_data", bar_chart("S")}});
    EXPECT_THAT(unknown_surface, testing::StartsWith("chart-"));

    // Shown and blank: an open blank window is reused (and claimed).
    const Reply shown = call("POST", "/mcp/create_async", Json{{"show", true}});
    ASSERT_EQ(shown.status, 200) << shown.body;
    const std::string reused = shown.json()["window_label"];
    EXPECT_TRUE(shell.window_info(reused)->visible);
    // The first call claimed its window, so a second one must get another and not share the chart.
    const Reply again = call("POST", "/mcp/create_async", Json{{"show", true}});
    EXPECT_NE(again.json()["window_label"], reused);
}

TEST_F(ChartRoutes, apply_hands_new_chart_data_to_the_window) {
    const std::string label = create(Json{{"chart_data", bar_chart("Before")}});
    // The window is rendered first, so that the later wait concerns the applied patch.
    wait_ready(label);
    EXPECT_EQ(call("POST", "/mcp/apply", Json{{"window_label", label}, {"chart_data", nullptr}}).body,
              "chart_data or chart_patch is required");

    // A patch needs to hold just the members that change.
    const Reply applied = call("POST", "/mcp/apply", Json{{"window_label", label}, {"chart_patch", {{"title", "Patched"}}}});
    ASSERT_EQ(applied.status, 200) << applied.body;
    EXPECT_EQ(applied.json(), (Json{{"applied", true}, {"ok", true}, {"status", "unsaved"}}));
    // The window reports the patched chart rendered; the wait then passes.
    const Reply ready = call("GET", "/mcp/wait_ready?window_label=" + label + "&timeout_ms=5000");
    EXPECT_EQ(ready.status, 200) << ready.body;
    EXPECT_EQ(chart_data_of(label)["title"], "Patched");

    // No window has this label, so applied is false, yet the data is kept under it and can be read
    // back.
    const Reply nowhere = call("POST", "/mcp/apply", Json{{"window_label", "ce:gone"}, {"chart_data", {{"title", "x"}}}});
    EXPECT_EQ(nowhere.json()["applied"], false);
    EXPECT_EQ(chart_data_of("ce:gone")["title"], "x");
}

TEST_F(ChartRoutes, refusals_of_unknown_windows_and_tools) {
    struct Case { std::string method; std::string target; std::optional<Json> body; int status; std::string text; };
    // The order of the checks shows here: with both the tool and the window unknown, the tool is
    // reported. The label with %20 is decoded and trimmed, so the message shows it without the
    // blank.
    const Case cases[] = {
        {"POST", "/mcp/op", Json{{"window_label", "chart-none"}, {"op", "edit"}}, 404, "window not found"},
        {"POST", "/mcp/op", Json{{"window_label", "gdocs:doc/img"}, {"op", "edit"}}, 404, "window not found"},
        {"POST", "/mcp/op", Json{{"window_label", "chart-none"}, {"op", "place_chart"}}, 404, "Unknown tool: place_chart"},
        {"GET", "/mcp/wait_ready?window_label=%20gdocs:doc/img", std::nullopt, 404, "chart gdocs:doc/img is not open"},
        {"POST", "/mcp/export_png", Json{{"window_label", "chart-none"}}, 404, "window not found"},
        {"POST", "/mcp/export_svg", Json{{"window_label", "chart-none"}}, 404, "window not found"},
        {"POST", "/mcp/save", Json{{"window_label", "chart-none"}}, 404, "window not found"},
        {"POST", "/mcp/save", Json{{"window_label", "ce:session"}}, 404, "window not found"},
        {"POST", "/mcp/save_as", Json{{"window_label", "chart-none"}}, 404, "window not found"},
    };
    for (const auto& c : cases) {
        const Reply reply = call(c.method, c.target, c.body);
        EXPECT_EQ(reply.status, c.status) << c.target << " " << reply.body;
        EXPECT_EQ(reply.body, c.text) << c.target;
    }
}

TEST_F(ChartRoutes, target_paths_are_checked_before_anything_else) {
    // A real window for the save cases, so that a refusal there can be due to the path alone.
    const std::string label = create(Json{{"chart_data", bar_chart("Paths")}});
    fs::create_directories(dir / "folder.png");
    // The link points at a file that does not exist. A check that followed it would find nothing
    // in the way, so the link itself has to be looked at.
    fs::create_symlink(dir / "elsewhere.png", dir / "link.png");
    const std::string d = dir.path().string();
    struct Case { std::string path; std::string reason; };
    // "/.png" is a name without an ending, since a leading dot does not start an extension. The
    // NUL case gives its length, 7, because the literal would otherwise be cut after "/a".
    const Case cases[] = {
        {"relative.png", "must be absolute"},
        {d + "/picture.jpeg", "must end in .png"},
        {d + "/.png", "must end in .png"},
        {d + "/missing/a.png", "its directory does not exist"},
        {d + "/folder.png", "exists and is not a regular file"},
        {d + "/link.png", "exists and is not a regular file"},
        {d + std::string("/a\0.png", 7), "must not hold a NUL character"},
    };
    for (const auto& c : cases) {
        // An export refuses the path even before it looks for the window.
        for (const auto& [route, window] : {std::pair{"/mcp/export_png", "chart-none"}, std::pair{"/mcp/save", label.c_str()}}) {
            const Reply refused = call("POST", route, Json{{"window_label", window}, {"file_path", c.path}});
            EXPECT_EQ(refused.status, 400) << route << " " << c.path;
            // The message repeats the path in full, including the part after the NUL.
            EXPECT_EQ(refused.body, "file_path " + c.path + ": " + c.reason) << route;
        }
    }
    const Reply svg = call("POST", "/mcp/export_svg", Json{{"window_label", "chart-none"}, {"file_path", d + "/x.png"}});
    EXPECT_EQ(svg.body, "file_path " + d + "/x.png: must end in .svg");
}

TEST_F(ChartRoutes, readiness_waits_end_by_report_chart_data_or_time_out) {
    const std::string never = silent_window("silent-never", false);
    // A timeout of 0 is raised to 1 ms, as the message shows.
    Reply reply = call("GET", "/mcp/wait_ready?window_label=silent-never&timeout_ms=0");
    EXPECT_EQ(reply.status, 408);
    EXPECT_EQ(reply.body, "chart silent-never is still rendering after 1 ms; retry wait_for_chart_ready with a longer timeout_ms");

    // Chart data without a ready report is second best: the wait runs its full 60 ms and then
    // succeeds with chart_data_present instead of 408.
    ASSERT_TRUE(state->mcp_chart_data.with([](auto& table) { table["silent-never"] = Json{{"title", "t"}}; }).ok());
    reply = call("GET", "/mcp/wait_ready?window_label=silent-never&timeout_ms=60");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json()["reason"], "chart_data_present");
    EXPECT_GE(reply.json()["waited_ms"].get<int>(), 60);

    // A report during the wait ends it at once.
    auto waiting = std::async(std::launch::async, [&] {
        return call("GET", "/mcp/wait_ready?window_label=silent-never&timeout_ms=5000");
    });
    // Gives the request time to start waiting. Were the report made first, the reason would be
    // already_ready and not settled.
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(popup::record_ready_report(*state, never, true).ok());
    reply = waiting.get();
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json()["reason"], "settled");
    // Well under the timeout of 5000 ms, so it was the report that ended the wait. The chart data
    // from above is still there, and the reason tells the two endings apart.
    EXPECT_LT(reply.json()["waited_ms"].get<int>(), 4000);
    EXPECT_EQ(call("GET", "/mcp/wait_ready?window_label=silent-never").json()["reason"], "already_ready");

    // A window that closes while it is waited for.
    silent_window("silent-closing", false);
    auto closing = std::async(std::launch::async, [&] {
        return call("GET", "/mcp/wait_ready?window_label=silent-closing&timeout_ms=5000");
    });
    std::this_thread::sleep_for(100ms);
    // Destroying the window must wake the waiting request, which then gives 404 and not the 408 of
    // a timeout.
    ASSERT_TRUE(shell.destroy("silent-closing").ok());
    reply = closing.get();
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body, "chart silent-closing closed while waiting");
}

TEST_F(ChartRoutes, a_window_that_never_answers_times_out) {
    // Reported as ready, so that the missing answer is what runs out of time.
    silent_window("silent-mute", true);
    // The shorter limit goes into a handler of its own; requests sent with call keep the fixture's
    // timings.
    auto timings = quick_timings();
    timings.window_answer = 150ms;
    const auto impatient = handler_with(timings);
    struct Case { std::string target; Json body; std::string text; };
    const Case cases[] = {
        {"/mcp/op", Json{{"window_label", "silent-mute"}, {"op", "edit"}}, "chart op timed out"},
        {"/mcp/export_png", Json{{"window_label", "silent-mute"}}, "png export timed out"},
        {"/mcp/save", Json{{"window_label", "silent-mute"}}, "png save timed out"},
        {"/mcp/export_svg", Json{{"window_label", "silent-mute"}}, "svg export timed out"},
    };
    for (const auto& c : cases) {
        const Reply reply = call_on(impatient, "POST", c.target, c.body);
        EXPECT_EQ(reply.status, 408) << c.target;
        EXPECT_EQ(reply.body, c.text);
    }
    // Nothing waits any more, so nothing is left in the tables.
    EXPECT_EQ(state->pending_mcp_ops.size(), 0u);
    EXPECT_EQ(state->pending_mcp_exports.size(), 0u);
}

TEST_F(ChartRoutes, the_interactive_create_answers_when_the_user_saves_or_closes) {
    auto create_and_wait = [&](Json body) {
        // The body is copied into the task, because the parameter is gone once this lambda returns
        // while the request is still running.
        return std::async(std::launch::async, [this, body] { return call("POST", "/mcp/create", body); });
    };
    // The interactive request answers only when the user is done, so the label cannot come from
    // its reply. It is found as the chart window missing from the earlier list, polled 200 times
    // at 10 ms, about two seconds; an empty string means none appeared.
    auto new_chart_label = [&](const std::vector<std::string>& before) {
        for (int i = 0; i < 200; ++i) {
            for (const auto& label : shell.window_labels()) {
                if (label.starts_with("chart-") && std::find(before.begin(), before.end(), label) == before.end()) {
                    return label;
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::string();
    };

    // Taken before the request starts, or the new window could already be in the list and would
    // not be found.
    auto before = shell.window_labels();
    auto closed = create_and_wait(Json{{"chart_data", bar_chart("Closed")}});
    std::string label = new_chart_label(before);
    ASSERT_FALSE(label.empty());
    wait_ready(label);
    // Plays the user closing the window without saving.
    ASSERT_TRUE(shell.destroy(label).ok());
    // A closed window is a normal outcome: status 200 with a cancelled mark, not an error.
    const Reply cancelled = closed.get();
    ASSERT_EQ(cancelled.status, 200) << cancelled.body;
    EXPECT_EQ(cancelled.json(), (Json{{"cancelled", true}}));

    // Taken anew, so that windows from the first half do not count as new.
    before = shell.window_labels();
    auto saved = create_and_wait(Json{{"chart_data", bar_chart("Saved")}});
    label = new_chart_label(before);
    ASSERT_FALSE(label.empty());
    EXPECT_TRUE(shell.window_info(label)->visible);
    const fs::path png = dir / "saved-by-user.png";
    // Plays the user saving. The save gets its own answer, and the waiting create is answered with
    // the same path.
    ASSERT_EQ(call("POST", "/mcp/save", Json{{"window_label", label}, {"file_path", png.string()}}).status, 200);
    const Reply answer = saved.get();
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.json(), (Json{{"json_path", nullptr}, {"png_path", png.string()}}));

    auto timings = quick_timings();
    // Nobody acts on this window, so the wait ends after 100 ms with 408.
    timings.user_answer = 100ms;
    const Reply waited = call_on(handler_with(timings), "POST", "/mcp/create", Json{{"chart_data", bar_chart("Ignored")}});
    EXPECT_EQ(waited.status, 408) << waited.body;
    // Compared by its ending, which names the limit that was set.
    EXPECT_THAT(waited.body, testing::EndsWith("was neither saved nor cancelled: the chart window did not answer within 100 ms"));
}

// ---------------------------------------------------------------- the peers' view of Hub windows

TEST_F(ChartRoutes, the_peers_read_hub_charts_with_the_bridge_token) {
    set_bridge_token("bridge-secret");
    const std::string label = create(Json{{"chart_data", bar_chart("For the peers")}});
    wait_ready(label);
    // The peers' routes are called with this header; the first two cases below leave it out or
    // change it.
    const HeaderList token{{"x-plotwright-bridge-token", "bridge-secret"}};

    const Reply chart = call("GET", "/mcp/pptx/chart?window_label=" + label, std::nullopt, token);
    ASSERT_EQ(chart.status, 200) << chart.body;
    EXPECT_THAT(chart.body, testing::StartsWith(R"({"chart_data":{)"));
    EXPECT_EQ(chart.json()["chart_data"]["title"], "For the peers");
    EXPECT_EQ(chart.json()["window_label"], label);

    // A scale of 20 is accepted, while 2.5 is refused below because the value must be a whole
    // number.
    const Reply picture = call("GET", "/mcp/browser/export_png?window_label=" + label + "&scale_factor=20", std::nullopt, token);
    ASSERT_EQ(picture.status, 200) << picture.body;
    EXPECT_EQ(picture.header("content-type"), "image/png");
    EXPECT_TRUE(picture.header("x-plotwright-width").has_value());
    // The reply body is the PNG itself, and it carries the chart data just as an exported file
    // does.
    const auto carried = chart_png::extract_chart_data_from_png_bytes(picture.body);
    ASSERT_TRUE(carried.ok()) << carried.error();
    // Two steps to the data: the first star opens the result, the second the optional inside it.
    EXPECT_EQ((**carried)["title"], "For the peers");

    // The same list as text, so the peers see what the Hub's own route shows.
    EXPECT_EQ(call("GET", "/mcp/browser/windows", std::nullopt, token).body, call("GET", "/mcp/windows").body);
    struct Case { std::string target; HeaderList headers; int status; std::string text; };
    // The token is compared exactly: one blank at its end is enough for 401. The window prefix is
    // matched with its case, so "Chart-x" is refused for its form with 400, while a well-formed
    // but unknown label gives 404.
    const Case cases[] = {
        {"/mcp/browser/windows", {}, 401, "invalid bridge token"},
        {"/mcp/browser/windows", {{"x-plotwright-bridge-token", "bridge-secret "}}, 401, "invalid bridge token"},
        {"/mcp/browser/chart?window_label=Chart-x", token, 400, "window_label must be a chart window"},
        {"/mcp/browser/export_png?window_label=ce:session", token, 400, "window_label must be a chart window"},
        {"/mcp/browser/export_png?window_label=" + label + "&scale_factor=2.5", token, 400,
         "Failed to deserialize query string: scale_factor: invalid digit found in string"},
        {"/mcp/browser/chart?window_label=chart-nobody", token, 404, "window not found"},
    };
    for (const auto& c : cases) {
        const Reply refused = call("GET", c.target, std::nullopt, c.headers);
        EXPECT_EQ(refused.status, c.status) << c.target;
        EXPECT_EQ(refused.body, c.text) << c.target;
    }
}

}  // namespace
