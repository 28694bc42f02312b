// Reading a Google Doc for an inspection: the Docs API's reply read from its
// bytes, turned into the document record and rendered as the inspection
// answer, beside a plain nlohmann parse of the same bytes, in one run.
//
// The reply is made at start: about 3 MB, 5,000 paragraphs in the API's
// shape (styled runs, paragraph styles, some bullets), a three-by-three
// table every hundred paragraphs with a table nested in one of its cells,
// and 50 inline pictures, every other one a chart.
//
//   gdocs_inspect_bench [benchmark flags]
//
// After the runs a line gives the mean times and the ratios of the reading
// to a parse of the same bytes into nlohmann::json and into core::Json.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "core/json.h"
#include "gdocs_head/head.h"
#include "gslides/client.h"
#include "platform/headless_shell.h"
#include "popup/app_state.h"

namespace {

using core::Json;
using Clock = std::chrono::steady_clock;

// 5000 / 50 puts a picture after paragraphs 0, 100, up to 4900, and kTableEvery puts a table after
// 99, 199, up to 4999, so 50 of each. kPictures must not exceed kParagraphs, or the spacing
// becomes zero and the remainder in text() divides by it.
constexpr int kParagraphs = 5000;
constexpr int kPictures = 50;
constexpr int kTableEvery = 100;

[[noreturn]] void quit(const std::string& why) {
    std::fprintf(stderr, "gdocs_inspect_bench: %s\n", why.c_str());
    std::exit(1);
}

// Gives 0 for an empty list, which is what a benchmark left out by --benchmark_filter leaves
// behind.
double mean(const std::vector<double>& values) {
    return values.empty() ? 0 : std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

// The synthetic reply, its indexes counted as the API counts them (ASCII
// text: one index a byte).
class SyntheticDoc {
   public:
    // Good for one call per object: it moves objects_ out and leaves next_ at the end of the text.
    // The content is built first because picture_paragraph fills objects_ on the way.
    std::string text() {
        Json content = Json::array();
        // The section break ends at index 1, where next_ starts, so the first paragraph follows it
        // without a gap.
        content.push_back(Json{{"endIndex", 1}, {"sectionBreak", {{"sectionStyle", {{"sectionType", "CONTINUOUS"}}}}}});
        int picture = 0;
        for (int i = 0; i < kParagraphs; ++i) {
            content.push_back(paragraph(i));
            // The bound on picture matters when the division leaves a remainder: 30 pictures would
            // give a spacing of 166 and 31 matches, the last of which is dropped.
            if (i % (kParagraphs / kPictures) == 0 && picture < kPictures)
                content.push_back(picture_paragraph(picture++));
            if (i % kTableEvery == kTableEvery - 1) content.push_back(table(i, true));
        }
        Json document = {
            {"title", "Synthetic annual report"},
            {"documentId", "synthetic-doc"},
            {"revisionId", "ALm37BVsyntheticRevision0001"},
            {"body", {{"content", std::move(content)}}},
            {"documentStyle",
             {{"pageSize", {{"width", pt(612)}, {"height", pt(792)}}},
              {"marginLeft", pt(72)},
              {"marginRight", pt(72)},
              {"marginTop", pt(72)},
              {"marginBottom", pt(72)}}},
            {"inlineObjects", std::move(objects_)},
        };
        return document.dump();
    }

   private:
    static Json pt(double magnitude) { return {{"magnitude", magnitude}, {"unit", "PT"}}; }

    // Takes the next stretch of indexes for the text; the end is exclusive and is the next run's
    // start. The first run of paragraph 0 is 35 characters long and covers 1 to 36. The length is
    // read before the text is moved away, and it equals the index count only while the text is
    // ASCII.
    Json run(std::string text, bool bold) {
        const std::int64_t start = next_;
        next_ += static_cast<std::int64_t>(text.size());
        Json style = Json::object();
        if (bold) style["bold"] = true;
        style["fontSize"] = pt(11);
        return {{"startIndex", start},
                {"endIndex", next_},
                {"textRun", {{"content", std::move(text)}, {"textStyle", style}}}};
    }

    // start is saved before the runs move next_ on, so the paragraph spans both of them: paragraph
    // 0 covers 1 to 70, with its closing newline included. The remainders of i vary the bold runs,
    // headings and bullets.
    Json paragraph(int i) {
        const std::int64_t start = next_;
        Json elements = Json::array();
        elements.push_back(run(fmt::format("Paragraph {} opens with a sentence, ", i), i % 7 == 0));
        elements.push_back(run(fmt::format("then figures: {} units, {} regions.\n", i * 13, i % 9), false));
        Json paragraph = {
            {"elements", std::move(elements)},
            {"paragraphStyle",
             {{"namedStyleType", i % 50 == 0 ? "HEADING_2" : "NORMAL_TEXT"}, {"direction", "LEFT_TO_RIGHT"}}}};
        // Three paragraphs in a row out of ten are bulleted, such as 10, 11 and 12, under one list
        // id.
        if (i % 10 < 3) paragraph["bullet"] = {{"listId", "kix.list7"}, {"textStyle", Json::object()}};
        return {{"startIndex", start}, {"endIndex", next_}, {"paragraph", std::move(paragraph)}};
    }

    // The picture's properties go into objects_ under its id, and the paragraph holds only that
    // id, so the reader has to look it up.
    Json picture_paragraph(int n) {
        const std::string id = fmt::format("kix.picture{}", n);
        objects_[id] = {
            {"objectId", id},
            {"inlineObjectProperties",
             {{"embeddedObject",
               {{"title", fmt::format("Picture {}", n)},
                {"description", "A chart of the quarter"},
                {"imageProperties", {{"contentUri", fmt::format("https://lh3.googleusercontent.com/{}", id)}}},
                {"size", {{"width", pt(320.4)}, {"height", pt(180.6)}}}}}}}};
        const std::int64_t start = next_;
        Json object_element = {
            {"startIndex", next_}, {"endIndex", next_ + 1}, {"inlineObjectElement", {{"inlineObjectId", id}}}};
        // The picture takes one index, and next_ must pass it before run() numbers the newline.
        // The first picture paragraph therefore covers 70 to 72: picture at 70, newline at 71.
        ++next_;
        Json elements = Json::array({std::move(object_element), run("\n", false)});
        return {{"startIndex", start}, {"endIndex", next_}, {"paragraph", {{"elements", std::move(elements)}}}};
    }

    // Spends one index on the opening of the table, of each row and of each cell, and one on the
    // table's end. For a table starting at s, the first row is at s+1, its first cell at s+2 and
    // that cell's text at s+3. `nest` is false in the inner call, which stops the recursion after
    // one level.
    Json table(int i, bool nest) {
        const std::int64_t start = next_++;
        Json rows = Json::array();
        for (int r = 0; r < 3; ++r) {
            const std::int64_t row_start = next_++;
            Json cells = Json::array();
            for (int c = 0; c < 3; ++c) {
                const std::int64_t cell_start = next_++;
                // The number only varies the text and styling; for i = 99 the cells get 990 to
                // 998.
                Json cell_content = Json::array({paragraph(i * 10 + r * 3 + c)});
                // The middle cell alone takes the inner table, then one more paragraph so that its
                // content does not end on a table.
                if (nest && r == 1 && c == 1) {
                    cell_content.push_back(table(i, false));
                    cell_content.push_back(paragraph(i));
                }
                cells.push_back(
                    {{"startIndex", cell_start}, {"endIndex", next_}, {"content", std::move(cell_content)}});
            }
            rows.push_back({{"startIndex", row_start}, {"endIndex", next_}, {"tableCells", std::move(cells)}});
        }
        ++next_;
        return {{"startIndex", start},
                {"endIndex", next_},
                {"table", {{"rows", 3}, {"columns", 3}, {"tableRows", std::move(rows)}}}};
    }

    std::int64_t next_ = 1;
    Json objects_ = Json::object();
};

// What the benchmarks share. main builds it as a local and sets the pointer before running them,
// so it outlives the runs.
struct World {
    std::string reply;
    gdocs_head::ChartDataMap charts;
    platform::HeadlessShell shell;
    popup::AppState state;
    gslides::client::Access access;
};
World* world = nullptr;

// Seconds per iteration, appended by the benchmarks and averaged by main for the closing line.
std::vector<double> parse_seconds, ordered_parse_seconds, inspect_seconds, read_seconds, walk_seconds;
std::size_t answer_bytes = 0;

// Dereferences world, so it can be called only once main has set it.
gdocs_head::App app() {
    return gdocs_head::App{chart_channel::Channel{popup::App{world->shell, world->state}},
                           gslides::client::Google{world->access}};
}

void BM_nlohmann_parse(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = Clock::now();
        nlohmann::json parsed = nlohmann::json::parse(world->reply);
        benchmark::DoNotOptimize(parsed);
        // The stopwatch stops here, before `parsed` is destroyed, so the closing line's means
        // leave out freeing the value, while the library's own time for the iteration includes it.
        parse_seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * world->reply.size()));
}

// The same bytes parsed into core::Json, nlohmann's insertion-ordered
// variant: the least any reader of the reply in this code base pays.
void BM_ordered_parse(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = Clock::now();
        Json parsed = Json::parse(world->reply);
        benchmark::DoNotOptimize(parsed);
        ordered_parse_seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * world->reply.size()));
}

void BM_read_parse_inspect(benchmark::State& state) {
    const gdocs_head::App context = app();
    for (auto _ : state) {
        const auto start = Clock::now();
        auto reply = core::read_json(world->reply);
        if (!reply.ok()) quit(reply.error());
        // The id is passed in beside the reply and matches the documentId that SyntheticDoc wrote.
        const gdocs_head::Doc doc = gdocs_head::parse("synthetic-doc", *reply);
        Json answer = gdocs_head::inspect_json(context, doc, world->charts);
        benchmark::DoNotOptimize(answer);
        inspect_seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        // Guards against a fast result that dropped content. Pictures must match exactly, while
        // paragraphs only have a lower bound, since the reply also holds picture paragraphs and
        // table text. A missing key reads as null with size 0 and fails too.
        if (answer["paragraphs"].size() < static_cast<std::size_t>(kParagraphs) ||
            answer["images"].size() != static_cast<std::size_t>(kPictures)) {
            quit("the inspection lost paragraphs or pictures");
        }
        // Dumped after the stopwatch has stopped, so writing the answer out is not part of the
        // reading's mean.
        answer_bytes = answer.dump().size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * world->reply.size()));
}

// The two halves of the reading on their own: core's read of the bytes, and
// parse + inspect_json of the value it gives.
void BM_core_read(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = Clock::now();
        auto reply = core::read_json(world->reply);
        benchmark::DoNotOptimize(reply);
        read_seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

void BM_parse_inspect(benchmark::State& state) {
    const gdocs_head::App context = app();
    // Read once outside the loop, leaving only parse and inspect_json to be timed.
    const Json reply = core::read_json(world->reply).value();
    for (auto _ : state) {
        const auto start = Clock::now();
        const gdocs_head::Doc doc = gdocs_head::parse("synthetic-doc", reply);
        Json answer = gdocs_head::inspect_json(context, doc, world->charts);
        benchmark::DoNotOptimize(answer);
        walk_seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

// A fixed count of ten gives the means compared at the end the same number of samples, whatever
// one iteration costs.
BENCHMARK(BM_nlohmann_parse)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_ordered_parse)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_read_parse_inspect)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_core_read)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_parse_inspect)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The braces fill World in member order, so a new member must be added at the matching place
    // here.
    World made{SyntheticDoc().text(), {}, platform::HeadlessShell(), popup::AppState(), gslides::client::Access()};
    // Steps by two, so 25 of the 50 pictures get chart data. The keys must be spelt as
    // picture_paragraph spells its ids, or the charts would match no picture.
    for (int n = 0; n < kPictures; n += 2) {
        made.charts.emplace(
            fmt::format("kix.picture{}", n),
            Json{{"chartType", "bar"},
                 {"title", {{"text", fmt::format("Chart {}", n)}}},
                 {"seriesData", Json::array({Json::array({"", "Q1", "Q2"}), Json::array({"North", 1, n})})}});
    }
    world = &made;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The means can be taken only after the runs have filled the lists.
    const double parse = mean(parse_seconds);
    const double ordered = mean(ordered_parse_seconds);
    const double inspect = mean(inspect_seconds);
    // A ratio prints as 0 when its parse benchmark did not run, which avoids a division by zero.
    // The two halves come from separate runs, so they need not add up exactly to the whole.
    std::printf(
        "reply %.2f MB, %d paragraphs, %d pictures: read + parse + inspect_json %.1f ms; nlohmann::json parse "
        "%.1f ms (ratio %.2fx), core::Json parse %.1f ms (ratio %.2fx); of the reading: core::read_json %.1f ms, "
        "parse + inspect_json %.1f ms; answer %.2f MB\n",
        static_cast<double>(made.reply.size()) / 1e6, kParagraphs, kPictures, inspect * 1e3, parse * 1e3,
        parse > 0 ? inspect / parse : 0.0, ordered * 1e3, ordered > 0 ? inspect / ordered : 0.0,
        mean(read_seconds) * 1e3, mean(walk_seconds) * 1e3, static_cast<double>(answer_bytes) / 1e6);
    return 0;
}
