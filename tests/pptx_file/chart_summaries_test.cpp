// What agents read of a chart: title, values table, overview, edit data, the
// summary of a chart picture and the search for a PNG to recover it from.
#include "pptx_file/chart_summaries.h"

#include "chart_png/png_builder.h"
#include "core/files.h"
#include "support/env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using core::Json;

Json parse(std::string_view text) {
    auto json = core::parse_json(text);
    // An ASSERT macro returns without a value, which a function returning Json cannot do. So a bad
    // text is recorded as a failure and the caller goes on with a null value.
    EXPECT_TRUE(json.ok()) << json.error() << " in " << text;
    return json.ok() ? *json : Json();
}

// The compact text of a value with its members in the order they are held:
// what an agent reads.
std::string held(const std::optional<Json>& value) { return value ? core::to_compact_json(*value) : "(nothing)"; }

// A grid of `rows` × `columns` cells: a header row, then series rows.
Json grid(std::size_t rows, std::size_t columns, std::string_view type = "bar") {
    // Both sizes include the labels: the first row and the first column hold names, so grid(10, 2)
    // has nine series of one value each. The value in row 2, column 3 is 203, which tells every
    // cell's place in these small grids.
    Json data{{"chartType", type}, {"seriesData", Json::array()}};
    for (std::size_t r = 0; r < rows; ++r) {
        Json row = Json::array();
        for (std::size_t c = 0; c < columns; ++c) {
            if (r == 0) {
                row.push_back(c == 0 ? "" : "c" + std::to_string(c));
            } else {
                // Both branches are wrapped in Json because a conditional expression needs one
                // common type, and a string and a number have none.
                row.push_back(c == 0 ? Json("s" + std::to_string(r)) : Json(r * 100 + c));
            }
        }
        data["seriesData"].push_back(row);
    }
    return data;
}

// ---------------------------------------------------------------- title

struct TitleCase {
    const char* name;
    const char* chart_data;
    std::optional<std::string> title;
};

TEST(ChartTitle, is_the_title_text_without_markup_with_its_blanks_collapsed) {
    // The title may be a plain string or an object with a string member "text". Tags are removed,
    // &amp; and &nbsp; are decoded, and each run of blanks becomes one space with none left at the
    // ends. A title with nothing left over gives no value rather than an empty string.
    const TitleCase cases[] = {
        {"markup, entities and blanks", R"({"title":{"text":"<b>Q1 &amp; Q2</b>&nbsp;&nbsp;results"}})",
         "Q1 & Q2 results"},
        {"a plain title member", R"({"title":"  Revenue\n by\tregion "})", "Revenue by region"},
        {"other entities stay", R"({"title":"a &lt; b &gt; c"})", "a &lt; b &gt; c"},
        {"a stray closing bracket is dropped", R"({"title":"a > b"})", "a b"},
        {"an unclosed tag drops the rest", R"({"title":"Sales <span class=x"})", "Sales"},
        {"unicode blanks split words", "{\"title\":\"A\u3000B\u00a0C\"}", "A B C"},
        {"only markup and blanks", R"({"title":{"text":"<i> </i>&nbsp;"}})", std::nullopt},
        {"a title object without text", R"({"title":{"style":"bold"}})", std::nullopt},
        {"a number", R"({"title":2024})", std::nullopt},
        {"a text that is not a string", R"({"title":{"text":5}})", std::nullopt},
        {"no title", R"({"chartType":"bar"})", std::nullopt},
        {"chart data that is no object", R"([1,2])", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pptx_file::chart_title(parse(c.chart_data)), c.title);
    }
}

// ---------------------------------------------------------------- values table

struct ValuesCase {
    const char* name;
    Json chart_data;
    // An empty string marks a grid that is cut off: the loop then looks for the note alone, and
    // the sizes are checked after it.
    std::string table;  // compact, as held
};

TEST(ChartValues, lists_series_and_categories_by_key_within_eight_by_forty) {
    const std::string truncated = R"("truncated":"only the first 8 series and 40 categories are listed.")";
    // Names become keys, so a repeated series name overwrites the earlier one and surplus values
    // without a header cell are dropped. For a pie or donut, header cells name the series and rows
    // are the slices. There a missing value is listed as null, while in other charts it is left
    // out. "Series 2" counts array rows only: the string between the two rows is not counted.
    const ValuesCase cases[] = {
        {"categories in key order",
         parse(R"({"chartType":"bar","seriesData":[["","Jan","Feb","Mar"],["Sales",1,2,3]]})"),
         R"({"Sales":{"Feb":2,"Jan":1,"Mar":3}})"},
        {"a short row leaves its missing values out",
         parse(R"({"seriesData":[["","A","B","C"],["S",1],["T",1,2,3,4]]})"),
         R"({"S":{"A":1},"T":{"A":1,"B":2,"C":3}})"},
        {"an empty row is named by its place among the array rows",
         parse(R"({"seriesData":[["","A"],["S",1],"skipped",[]]})"), R"({"S":{"A":1},"Series 2":{}})"},
        {"numbers as names", parse(R"({"seriesData":[[null,2020,true],[7,1,2]]})"), R"({"7":{"2020":1,"true":2}})"},
        {"two series of one name keep the later", parse(R"({"seriesData":[["","A"],["S",1],["S",2]]})"),
         R"({"S":{"A":2}})"},
        {"a pie turns the grid around",
         parse(R"({"chartType":"pie","seriesData":[["","Sales"],["South",7],["North",5],["West"]]})"),
         R"({"Sales":{"North":5,"South":7,"West":null}})"},
        {"a donut whose header has only its corner", parse(R"({"chartType":"donut","seriesData":[[""],["A",1]]})"),
         R"({"":{"A":1}})"},
        {"nine series keep eight", grid(10, 2), ""},
        {"41 values keep 40", grid(2, 42), ""},
        {"45 slices keep 40", grid(46, 2, "pie"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto table = pptx_file::chart_values(c.chart_data);
        ASSERT_TRUE(table);
        if (!c.table.empty()) {
            EXPECT_EQ(held(table), c.table);
            EXPECT_FALSE(table->contains("truncated"));
        } else {
            EXPECT_NE(held(table).find(truncated), std::string::npos) << held(table);
        }
    }
    // Ten rows are a header and nine series, s1 to s9, so the limit of eight drops s9.
    const auto series = pptx_file::chart_values(grid(10, 2));
    EXPECT_EQ(series->size(), 9u);  // 8 series and the note
    EXPECT_TRUE(series->contains("s8"));
    EXPECT_FALSE(series->contains("s9"));
    const auto values = pptx_file::chart_values(grid(2, 42));
    // The note sits beside the series and not among their values, so s1 holds exactly the first 40
    // of its 41 values.
    EXPECT_EQ((*values)["s1"].size(), 40u);
    // A pie is limited after turning: the 45 rows are slices of the single series c1, so the limit
    // of 40 applies to them and not the limit of eight.
    const auto slices = pptx_file::chart_values(grid(46, 2, "pie"));
    EXPECT_EQ((*slices)["c1"].size(), 40u);
}

TEST(ChartValues, needs_a_header_row_and_at_least_one_more_row) {
    // The second text has two rows, but its first is a string and cannot serve as a header. The
    // overview is more lenient and still counts the series below such a header.
    for (const char* data : {R"({"seriesData":[["","A"]]})", R"({"seriesData":["x",["S",1]]})", R"({"seriesData":{}})",
                             R"({"chartType":"bar"})", R"("text")"}) {
        SCOPED_TRACE(data);
        EXPECT_FALSE(pptx_file::chart_values(parse(data)));
    }
}

// ---------------------------------------------------------------- overview

TEST(ChartOverview, is_one_line_of_type_categories_series_axes_and_annotations) {
    // Parts are joined with " | ", and a part with nothing to tell is left out, so the line may be
    // empty. Axes differ: once the chart has an "axes" member, the part is there and says "none"
    // if no axis is visible. Only a true "visible" counts, not the string "yes". Annotations of a
    // kind that is not known, such as "other", are passed over.
    const struct {
        const char* name;
        const char* chart_data;
        const char* overview;
    } cases[] = {
        {"a pie", R"({"chartType":"pie","seriesData":[["","Sales"],["North",5],["South",7]]})",
         "pie | categories: North, South | 1 series: Sales"},
        {"seven categories show six and an ellipsis",
         R"({"chartType":"bar","seriesData":[["","a","b","c","d","e","f","g"],["S",1]]})",
         "bar | categories: a, b, c, d, e, f, … | 1 series: S"},
        {"six categories show without it", R"({"seriesData":[["","a","b","c","d","e","f"],["S",1]]})",
         "categories: a, b, c, d, e, f | 1 series: S"},
        {"empty rows are no series", R"({"seriesData":[["","a"],[],["T"],"x"]})", "categories: a | 1 series: T"},
        {"a header that is no array has no categories", R"({"seriesData":["head",["T",1]]})",
         "categories:  | 1 series: T"},
        {"only a header row gives no grid parts", R"({"chartType":"line","seriesData":[["","a"]]})", "line"},
        {"axes in their order", R"({"axes":{"top":{"visible":true},"left":{"visible":true},"right":{"visible":false}}})",
         "axes shown: left, top"},
        {"no visible axis", R"({"axes":{"left":{"visible":"yes"},"bottom":{}}})", "axes shown: none"},
        {"annotations by kind, keys in order",
         R"({"annotations":{"levelLines":{"z":{},"a":{}},"cagrs":{"c1":{}},"other":{"x":{}}}})",
         "annotations: cagr c1; levelLine a; levelLine z"},
        {"annotations of empty kinds", R"({"annotations":{"cagrs":{},"levelArrows":[]}})", ""},
        {"nothing known", R"({"chartType":7})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pptx_file::chart_overview(parse(c.chart_data)), c.overview);
    }
}

// ---------------------------------------------------------------- edit data

TEST(ChartEditData, copies_the_grid_as_categories_and_series) {
    // Each series gets exactly one value per category, so a row [T,1,2,3] under two categories
    // gives [1,2] and a row [S,1] gives [1,null]. Labels that are not strings become their compact
    // JSON text, except null, which becomes an empty name. An empty row keeps its place with an
    // empty name, where the values table would call it "Series n". Rows that are no arrays are
    // skipped.
    const struct {
        const char* name;
        const char* chart_data;
        const char* edit_data;
    } cases[] = {
        {"a short row is padded with null, a long one cut",
         R"({"chartType":"bar","seriesData":[["","Jan","Feb"],["S",1],["T",1,2,3],"x",[]]})",
         R"({"categories":["Jan","Feb"],"series":[{"name":"S","values":[1,null]},)"
         R"({"name":"T","values":[1,2]},{"name":"","values":[null,null]}]})"},
        {"labels of other types", R"({"seriesData":[[null,2020,null,true],[{"a":1},1,2,3]]})",
         R"({"categories":["2020","","true"],"series":[{"name":"{\"a\":1}","values":[1,2,3]}]})"},
        {"a pie: slices are categories, header cells series",
         R"({"chartType":"pie","seriesData":[["","Sales","Cost"],["North",5,1],["South",7],[]]})",
         R"({"categories":["North","South",""],"series":[{"name":"Sales","values":[5,7,null]},)"
         R"({"name":"Cost","values":[1,null,null]}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(held(pptx_file::chart_edit_data(parse(c.chart_data))), c.edit_data);
    }
}

TEST(ChartEditData, holds_at_most_three_hundred_values) {
    // The limit is on the product (rows - 1) × (columns - 1), not on either side, so 300 series of
    // one value pass while 16 × 20 = 320 values do not. A larger grid gives nothing at all: unlike
    // the values table, it is not cut down, and there is no note.
    const struct {
        std::size_t rows;
        std::size_t columns;
        bool given;
    } cases[] = {
        {16, 21, true},   // 15 × 20 = 300
        {17, 21, false},  // 16 × 20
        {16, 22, false},  // 15 × 21
        {301, 2, true},   // 300 × 1
        {2, 302, false},  // 1 × 301
        {1, 5, false},    // a header row alone
        {3, 1, false},    // a header of a corner cell only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.columns << " columns");
        EXPECT_EQ(pptx_file::chart_edit_data(grid(c.rows, c.columns)).has_value(), c.given);
    }
    // A "seriesData" that is no array gives no edit data either.
    EXPECT_FALSE(pptx_file::chart_edit_data(parse(R"({"seriesData":"x"})")));
}

// ---------------------------------------------------------------- summary

pptx_file::ChartInfo chart_picture() {
    // The slide's index and its id differ here so that a mix-up shows: the chart ref must be built
    // from the id 257, while "slide" reports the index 2.
    pptx_file::ChartInfo info;
    info.picture.slide_part = "ppt/slides/slide2.xml";
    info.picture.slide_index = 2;
    info.picture.slide_id = 257;
    info.picture.shape_id = 4;
    info.picture.name = "Chart 3";
    return info;
}

TEST(ChartSummary, describes_a_picture_with_chart_data) {
    auto info = chart_picture();
    info.picture.descr = "Revenue.png";
    info.picture.media = "ppt/media/plotwright1.png";
    // The frame is in EMUs, 9525 to a pixel, and the summary rounds to whole pixels. 1143000 is
    // 120 pixels; 4762 lies just under half a pixel and gives 0, 4763 just over it and gives 1;
    // -14288 is a little beyond -1.5 and gives -2.
    info.picture.frame = pptx_file::Frame{1143000, 4762, 4763, -14288};
    info.chart_data = parse(R"({"chartType":"bar","title":{"text":"<b>Revenue</b>"}})");
    info.source = pptx_file::ChartSource::tags;
    info.from_tags = info.png_has_data = info.tagged = true;
    // An error does not take the chart data away: the summary reports it and still calls the
    // picture editable.
    info.error = "picture: invalid png signature";
    EXPECT_EQ(core::to_compact_json(pptx_file::chart_summary(info, "a1b2c3d4e5")),
              R"({"chart_ref":"pptx-file:a1b2c3d4e5/257/4","chart_type":"bar","description":"Revenue.png",)"
              R"("editable":true,"error":"picture: invalid png signature",)"
              R"("frame_px":{"height":-2.0,"width":1.0,"x":120.0,"y":0.0},)"
              R"("media":"ppt/media/plotwright1.png","name":"Chart 3","payload":"tags+png","shape_id":4,)"
              R"("slide":2,"slide_id":257,"title":"Revenue"})");
}

TEST(ChartSummary, of_a_picture_without_chart_data_or_frame_leaves_them_out) {
    auto info = chart_picture();
    // Tagged but without chart data is reported as "missing". Description, media, frame and title
    // are absent from the result instead of being null or empty.
    info.tagged = true;
    EXPECT_EQ(core::to_compact_json(pptx_file::chart_summary(info, "f")),
              R"({"chart_ref":"pptx-file:f/257/4","editable":false,"name":"Chart 3","payload":"missing",)"
              R"("shape_id":4,"slide":2,"slide_id":257})");
}

TEST(ChartSummary, names_the_payload_by_where_the_data_was_found) {
    // The first two flags decide the status wherever data was found. The tag flag matters only
    // when both are false: it tells a picture that should have data, "missing", from an ordinary
    // one, "none".
    const struct {
        bool from_tags, png_has_data, tagged;
        const char* status;
    } cases[] = {
        {true, true, true, "tags+png"}, {true, false, true, "tags"}, {false, true, false, "png"},
        {false, false, true, "missing"}, {false, false, false, "none"},
    };
    for (const auto& c : cases) {
        auto info = chart_picture();
        info.from_tags = c.from_tags;
        info.png_has_data = c.png_has_data;
        info.tagged = c.tagged;
        EXPECT_EQ(pptx_file::chart_summary(info, "f")["payload"], c.status);
    }
}

// ---------------------------------------------------------------- recovery candidate

class RecoveryCandidate : public testing::Test {
protected:
    // None of these tests writes the deck itself. Its path is enough, since the search starts from
    // the folder it names.
    void SetUp() override { deck = dir / "deck.pptx"; }

    void write(const fs::path& path, std::string_view bytes) {
        fs::create_directories(path.parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the bytes are on disk before a search reads them.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    void write_chart(const fs::path& path) { write(path, hubtest::chart_png(hubtest::v1_payload(R"({"chartType":"bar"})"))); }

    // The default name has no ".png" ending and so offers no file to look for, which leaves the
    // description as the one source unless a test passes a name.
    std::optional<fs::path> candidate(const std::string& descr, const std::string& name = "Picture 1") {
        pptx_file::ChartInfo info;
        info.picture.descr = descr;
        info.picture.name = name;
        return pptx_file::recovery_candidate(deck, info);
    }

    hubtest::TempDir dir;
    fs::path deck;
};

TEST_F(RecoveryCandidate, takes_the_file_name_at_the_end_of_a_windows_path) {
    write_chart(dir / "Revenue.PNG");
    // The backslashes have to be split by the search itself, because std::filesystem takes them
    // for ordinary characters on POSIX systems. The blank at the end is dropped, and the ending
    // matches in upper case too.
    EXPECT_EQ(candidate("C:\\Users\\me\\Charts\\Revenue.PNG "), dir / "Revenue.PNG");
}

TEST_F(RecoveryCandidate, tries_the_description_then_the_name_folder_by_folder) {
    write_chart(dir / "sub" / "described.png");
    write_chart(dir / "named.png");
    // The deck's own folder comes first, whichever of the two names matches there.
    EXPECT_EQ(candidate("/old/place/described.png", "named.png"), dir / "named.png");
    // "Chart 1" names no PNG, and the deck's folder holds no described.png, so the search moves on
    // to the sub-folder.
    EXPECT_EQ(candidate("/old/place/described.png", "Chart 1"), dir / "sub" / "described.png");
}

TEST_F(RecoveryCandidate, passes_over_what_carries_no_chart_data) {
    write(dir / "plain.png", hubtest::plain_png());
    write(dir / "broken.png", "not a png at all");
    // A file of the right name without readable chart data does not end the search. The broken one
    // in the deck's folder is passed over for its namesake further down.
    write_chart(dir / "later" / "broken.png");
    EXPECT_EQ(candidate("plain.png"), std::nullopt);
    EXPECT_EQ(candidate("broken.png"), dir / "later" / "broken.png");
    EXPECT_EQ(candidate("Revenue chart"), std::nullopt);  // no ".png" ending
    EXPECT_EQ(pptx_file::recovery_candidate("deck.pptx", {}), std::nullopt);  // a deck path without folder
}

TEST_F(RecoveryCandidate, skips_hidden_folders_and_links_to_folders) {
    write_chart(dir / ".hidden" / "c.png");
    // This picture lies two levels below the deck's folder, out of reach of a search that looks
    // into direct sub-folders. Through the link made next it would be just one level down, so it
    // would be found if links were followed.
    write_chart(dir / "elsewhere" / "inner" / "c.png");
    fs::create_directory_symlink(dir / "elsewhere" / "inner", dir / "link");
    EXPECT_EQ(candidate("c.png"), std::nullopt);
}

TEST_F(RecoveryCandidate, searches_at_most_sixty_four_sub_folders) {
    // The listing's order is the file system's: with 65 sub-folders, the one
    // left out is whichever comes last, and it alone holds the picture.
    for (int i = 0; i < 65; ++i) fs::create_directories(dir / ("sub" + std::to_string(i)));
    // The deck is not on disk, so the list holds just the 65 sub-folders. Adding a picture inside
    // one of them leaves the entries of the parent folder as they are, and the search is expected
    // to meet them in this same order.
    std::vector<fs::path> listed;
    for (const auto& entry : fs::directory_iterator(dir.path())) listed.push_back(entry.path());
    write_chart(listed.back() / "c.png");
    EXPECT_EQ(candidate("c.png"), std::nullopt);
    // Index 63 is the 64th folder, the last one within the limit, so this picture is found while
    // the one in the 65th stays out of reach.
    write_chart(listed[63] / "c.png");
    EXPECT_EQ(candidate("c.png"), listed[63] / "c.png");
}

TEST_F(RecoveryCandidate, never_opens_a_fifo_named_like_the_picture) {
    // Without the FIFO in place the search would find the picture in the sub-folder anyway and the
    // test would prove nothing, so a failure to make it ends the test.
    ASSERT_EQ(::mkfifo((dir / "c.png").c_str(), 0600), 0);
    write_chart(dir / "sub" / "c.png");
    // A read of the FIFO would wait forever for a writer.
    EXPECT_EQ(candidate("c.png"), dir / "sub" / "c.png");
}

TEST_F(RecoveryCandidate, reads_no_file_larger_than_sixty_four_mebibytes) {
    const std::string chart = hubtest::chart_png(hubtest::v1_payload(R"({"chartType":"bar"})"));
    write(dir / "big.png", chart);
    // Grown sparsely past the limit: the chart data at its start no longer counts.
    fs::resize_file(dir / "big.png", (std::uint64_t{64} << 20) + 1);
    EXPECT_EQ(candidate("big.png"), std::nullopt);
    // Shrinking by one byte to exactly 64 MiB, 67108864 bytes, brings the file back within the
    // limit, which is inclusive. The picture at the start is untouched, and the zero bytes after
    // it do not keep its chart data from being read.
    fs::resize_file(dir / "big.png", std::uint64_t{64} << 20);
    EXPECT_EQ(candidate("big.png"), dir / "big.png");
}

}  // namespace
