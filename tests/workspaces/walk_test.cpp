// The folder walks of a project on real folders: what each lists and in
// which order, the skip rules, the depth limits and the budgets.
#include "core/text.h"
#include "workspaces/walk.h"

#include "support/env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <string>
#include <vector>

namespace walk_test {
namespace {

namespace fs = std::filesystem;
using core::Json;
using hubtest::write_file;

// Runs the two walks of a project on real temporary folders and compares the outcome with short
// lists or strings. One walk appends flat file entries to a list given by the caller; the other
// returns nested entries and counts them in a budget passed by reference. Both start with the same
// folder as root and as current folder, at depth 0. The flat list's limit depends on what the list
// already holds and the tree's on the running count, so tests begin with fresh ones unless the
// carry-over is the point.
std::vector<std::string> flat_paths(const fs::path& root, std::string_view query = "", bool data = false,
                                    bool attachable = false) {
    Json out = Json::array();
    workspaces::walk(root, root, 0, query, data, attachable, out);
    std::vector<std::string> paths;
    for (const Json& entry : out) paths.push_back(entry.at("path").get<std::string>());
    return paths;
}

// Names of the tree, folders as "name/" with their children inside braces.
std::string tree_shape(const Json& entries) {
    std::string shape;
    for (const Json& entry : entries) {
        if (!shape.empty()) shape += ' ';
        shape += entry.at("name").get<std::string>();
        if (entry.contains("folder")) shape += "/{" + tree_shape(entry.at("children")) + "}";
    }
    return shape;
}

// The budget counts entries upwards from 0 and is left holding the number counted, so a counter
// that has been used before leaves less room for the tree.
Json tree_of(const fs::path& root, std::size_t& budget) { return workspaces::walk_tree(root, root, 0, budget); }

TEST(FolderWalk, kinds_come_from_the_extension_in_any_ascii_case) {
    const struct {
        const char* name;
        std::optional<std::string_view> attachable;
        bool csv;
    } cases[] = {
        {"a.PNG", "image", false}, {"a.jpeg", "image", false}, {"a.webp", "image", false}, {"a.pdf", "pdf", false},
        {"a.Csv", "table", true},  {"a.tsv", "table", false},  {"a.json", "text", false},  {"a.txt", "text", false},
        {"a.pptx", std::nullopt, false}, {"csv", std::nullopt, false}, {".csv", std::nullopt, false},
        {"a.csvx", std::nullopt, false},
    };
    // A kind needs a name in front of the extension: csv and .csv have none. A tab-separated file
    // is a table but not a CSV, so the two functions can disagree.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(workspaces::attachable_kind(c.name), c.attachable);
        EXPECT_EQ(workspaces::is_csv(c.name), c.csv);
    }
}

// One project folder per case: its files (a name ending in "/" is an empty
// folder, "a -> b" a link at a to b) and what each walk shows of it.
TEST(FolderWalk, skip_rules_and_order_of_both_walks) {
    const struct {
        const char* what;
        std::vector<std::string> entries;
        std::vector<std::string> flat;
        std::string tree;
    } cases[] = {
        {"bytes order the flat list, lower-cased names the tree",
         {"agenda.pptx", "Deck.pptx", "b.md"},
         {"Deck.pptx", "agenda.pptx", "b.md"},
         "agenda.pptx b.md Deck.pptx"},
        {"folders come first in the tree and in place in the flat list",
         {"a.md", "B/inner.md", "c/z.xlsx"},
         {"B/inner.md", "a.md", "c/z.xlsx"},
         "B/{inner.md} c/{z.xlsx} a.md"},
        {"build and dependency folders at any depth are neither entered nor listed; Build is",
         {"build/no.pptx", "x/node_modules/no.pptx", "x/y/target/no.md", "dist/", "vendor/", "Library/", "__pycache__/",
          "Build/kept.docx"},
         {"Build/kept.docx"},
         "Build/{kept.docx} x/{y/{}}"},
        {"hidden entries are skipped, folders too",
         {".git/no.pptx", ".hidden.pptx", "deep/.also.md"},
         {},
         "deep/{}"},
        {"Office lock files and folders are skipped; a name of one tilde is not",
         {"~$Deck.pptx", "~$lock/no.md", "~", "~x.md"},
         {"~x.md"},
         "~ ~x.md"},
        {"links to files and folders are never followed",
         {"real/in.md", "file.md -> real/in.md", "folder -> real", "dangling.md -> gone.md"},
         {"real/in.md"},
         "real/{in.md}"},
        {"only Office and Markdown files reach the plain flat list; the tree shows all",
         {"notes.txt", "chart.png", "data.csv", "raw.bin", "Doc.RTF", "m.markdown"},
         {"Doc.RTF", "m.markdown"},
         "chart.png data.csv Doc.RTF m.markdown notes.txt raw.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hubtest::TempDir dir;
        for (const std::string& entry : c.entries) {
            // The arrow with its spaces is four characters long, so the target starts at arrow +
            // 4. A link may point at nothing, as dangling.md does, because creating one does not
            // check the target.
            if (const auto arrow = entry.find(" -> "); arrow != std::string::npos) {
                fs::create_symlink(dir / entry.substr(arrow + 4), dir / entry.substr(0, arrow));
            } else if (entry.ends_with('/')) {
                fs::create_directories(dir / entry);
            } else {
                write_file(dir / entry, "x");
            }
        }
        // Byte order puts D (0x44) before a (0x61), so Deck.pptx leads the flat list, while the
        // tree compares it as deck.pptx and puts it last. A folder whose contents are skipped
        // still shows in the tree with empty braces, but leaves no trace in the flat list.
        EXPECT_EQ(flat_paths(dir.path()), c.flat);
        std::size_t budget = 0;
        EXPECT_EQ(tree_shape(tree_of(dir.path(), budget)), c.tree);
    }
    hubtest::TempDir dir;
    write_file(dir / "~", "");
    std::size_t budget = 0;
    EXPECT_EQ(tree_of(dir.path(), budget).at(0).at("kind"), "other");
}

TEST(FolderWalk, data_and_attachable_decide_which_other_files_the_flat_list_takes_and_their_kind) {
    hubtest::TempDir dir;
    for (const char* file : {"data.csv", "photo.png", "notes.txt", "deck.pptx"}) write_file(dir / file, "x");
    const struct {
        bool data;
        bool attachable;
        std::vector<std::pair<std::string, std::string>> listed;
    } cases[] = {
        {false, false, {{"deck.pptx", "presentation"}}},
        {true, false, {{"data.csv", "csv"}, {"deck.pptx", "presentation"}}},
        {false, true, {{"data.csv", "table"}, {"deck.pptx", "presentation"}, {"notes.txt", "text"}, {"photo.png", "image"}}},
        {true, true, {{"data.csv", "csv"}, {"deck.pptx", "presentation"}, {"notes.txt", "text"}, {"photo.png", "image"}}},
    };
    // With both flags on, the data rule wins for data.csv and its kind is csv; attachable alone
    // calls the same file a table. The presentation is listed whatever the flags say.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "data " << c.data << " attachable " << c.attachable);
        Json out = Json::array();
        workspaces::walk(dir.path(), dir.path(), 0, "", c.data, c.attachable, out);
        std::vector<std::pair<std::string, std::string>> listed;
        for (const Json& entry : out) listed.emplace_back(entry.at("path"), entry.at("kind"));
        EXPECT_EQ(listed, c.listed);
    }
    std::size_t budget = 0;
    const Json tree = tree_of(dir.path(), budget);
    // The tree takes no flags and names data.csv by its attachable kind; its budget rises by one
    // for each of the four files.
    EXPECT_EQ(tree.at(0).at("kind"), "table");
    EXPECT_EQ(budget, 4u);
}

TEST(FolderWalk, a_query_matches_the_lower_cased_relative_path_so_folder_names_find_their_files) {
    hubtest::TempDir dir;
    for (const char* file : {"Reports/deck-2024.pptx", "Deck Notes/summary.md", "other/plan.pptx", "Ünïcode/x.md"}) {
        write_file(dir / file, "x");
    }
    // The file summary.md matches through its folder Deck Notes, and deck-2024.pptx through its
    // own name. The query is passed in lower case, to suit the lowered path.
    EXPECT_EQ(flat_paths(dir.path(), "deck"), (std::vector<std::string>{"Deck Notes/summary.md", "Reports/deck-2024.pptx"}));
    EXPECT_EQ(flat_paths(dir.path(), "ünï"), (std::vector<std::string>{"Ünïcode/x.md"}));
    EXPECT_EQ(core::lower_unicode("ÜNÏCODE Deck"), "ünïcode deck");
}

TEST(FolderWalk, the_flat_list_reads_eight_folders_down_and_the_tree_lists_the_ninth_folder_empty) {
    hubtest::TempDir dir;
    fs::path folder = dir.path();
    // Builds a chain d1 to d10 with one file per folder, so f3.md lies in d1/d2/d3 and the files
    // that come back show how deep the walk went.
    for (int level = 1; level <= 10; ++level) {
        folder /= "d" + std::to_string(level);
        write_file(folder / ("f" + std::to_string(level) + ".md"), "x");
    }
    const auto flat = flat_paths(dir.path());
    ASSERT_EQ(flat.size(), 8u);  // f1.md lies 2 levels below the root, f8.md 9 levels
    EXPECT_EQ(flat.front(), "d1/d2/d3/d4/d5/d6/d7/d8/f8.md");  // depth first: "d2" sorts before "f1.md"
    EXPECT_EQ(flat.back(), "d1/f1.md");

    std::size_t budget = 0;
    Json level = tree_of(dir.path(), budget);
    // Folders sort before files in the tree, so entry 0 is the next folder of the chain and the
    // loop ends on the children of d9. On disk d9 holds f9.md and d10, yet neither is listed.
    for (int depth = 1; depth <= 9; ++depth) {
        ASSERT_EQ(level.at(0).at("name"), "d" + std::to_string(depth));
        level = level.at(0).at("children");
    }
    EXPECT_EQ(level, Json::array()) << "the folder 9 levels down is listed without its files";
}

TEST(FolderWalk, the_flat_list_stops_at_400_files_the_first_by_byte_order) {
    hubtest::TempDir dir;
    // Numbers padded to three digits make byte order equal to number order; of deck000 to deck400
    // the last is the one left out.
    for (int i = 0; i < 401; ++i) write_file(dir / fmt::format("deck{:03}.pptx", i), "");
    const auto flat = flat_paths(dir.path());
    ASSERT_EQ(flat.size(), 400u);
    EXPECT_EQ(flat.back(), "deck399.pptx");

    // Entries already in the list (the project's Google files) count too.
    Json out = Json::array({Json::object(), Json::object(), Json::object()});
    // The limit applies to the length of the list: three entries are there already, so 397 files
    // fit, deck000 to deck396.
    workspaces::walk(dir.path(), dir.path(), 0, "", false, false, out);
    EXPECT_EQ(out.size(), 400u);
    EXPECT_EQ(out.back().at("path"), "deck396.pptx");
}

TEST(FolderWalk, the_tree_budget_is_shared_and_the_last_counted_folder_keeps_empty_children) {
    hubtest::TempDir dir;
    // Fills the budget exactly: a counts 1, its 4998 files bring it to 4999 and b makes 5000, so c
    // inside b is no longer counted.
    for (int i = 0; i < 4998; ++i) write_file(dir / "a" / fmt::format("f{:04}.txt", i), "");
    write_file(dir / "b" / "c" / "late.txt", "");
    write_file(dir / "z.txt", "");
    std::size_t budget = 0;
    const Json tree = tree_of(dir.path(), budget);
    EXPECT_EQ(budget, workspaces::kTreeBudget);
    ASSERT_EQ(tree.size(), 2u);  // a (its 4998 files) and b, counted 5000th; z.txt is never reached
    EXPECT_EQ(tree.at(0).at("children").size(), 4998u);
    EXPECT_EQ(tree.at(1).at("name"), "b");
    EXPECT_EQ(tree.at(1).at("children"), Json::array());
}

TEST(FolderWalk, entries_carry_size_and_whole_milliseconds_and_null_for_a_time_before_1970) {
    hubtest::TempDir dir;
    write_file(dir / "new.md", "12345");
    write_file(dir / "old.md", "");
    // utimes takes the access time first and the modification time second. The two differ in their
    // microseconds, so 987 in the result proves that the second was used, and that 987654
    // microseconds were cut and not rounded to 988.
    const timeval recent[2] = {{1700000000, 123456}, {1700000000, 987654}};
    ASSERT_EQ(::utimes((dir / "new.md").c_str(), recent), 0);
    const timeval before_1970[2] = {{-100, 0}, {-100, 0}};
    ASSERT_EQ(::utimes((dir / "old.md").c_str(), before_1970), 0);
    Json out = Json::array();
    workspaces::walk(dir.path(), dir.path(), 0, "", false, false, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].dump(), R"({"bytes":5,"kind":"markdown","modified_ms":1700000000987,"path":"new.md"})");
    // A time 100 seconds before the epoch gives null instead of a negative number.
    EXPECT_EQ(out[1].at("modified_ms"), nullptr);
}

TEST(FolderWalk, a_missing_or_unreadable_folder_lists_nothing) {
    hubtest::TempDir dir;
    std::size_t budget = 0;
    EXPECT_EQ(tree_of(dir / "missing", budget), Json::array());
    EXPECT_TRUE(flat_paths(dir / "missing").empty());
    // A path outside the root cannot be made relative, so its text comes back unchanged.
    EXPECT_EQ(workspaces::relative_text("/elsewhere/x.md", dir.path()), "/elsewhere/x.md");
}

}  // namespace
}  // namespace walk_test
