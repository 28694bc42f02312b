// The generated tool set and the Hub's projects as agents name them.
#include "mcp/project_tools.h"

#include "core/json.h"
#include "support/json_text.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace project_tools = mcp::project_tools;
using hubtest::json_text;

constexpr const char* kNoProjects = "Hub has no projects yet; the user adds one in Hub (Projects \u2192 New project).";

core::Json project_list(std::initializer_list<std::tuple<const char*, const char*, bool>> projects) {
    core::Json list = core::Json::array();
    for (const auto& [name, folder, open] : projects) list.push_back({{"folder", folder}, {"name", name}, {"open", open}});
    return {{"projects", list}};
}

std::string resolved(const core::Json& list, std::optional<std::string_view> project) {
    const auto folder = mcp::tools::resolve_project_folder(list, project);
    return folder.ok() ? *folder : "error: " + folder.error();
}

TEST(ProjectTools, a_named_project_matches_exactly_first_then_ignoring_case) {
    const core::Json sales = project_list({{"Sales", "/p/Sales", false}, {"sales", "/p/sales", false}});
    const core::Json shouting = project_list({{"Sales", "/p/Sales", false}, {"SALES", "/p/SALES", true}});
    const core::Json unicode = project_list({{"\u00c9quipe STRA\u1e9eE", "/p/e", false}, {"\u0130stanbul", "/p/i", false}});
    const std::string both = "Hub's projects (name: folder):\n- \"Sales\": /p/Sales\n- \"SALES\": /p/SALES";
    struct Case { const core::Json& list; std::optional<std::string_view> project; std::string folder; };
    const Case cases[] = {
        {sales, "sales", "/p/sales"},
        {sales, "Sales", "/p/Sales"},
        {sales, "  Sales\t", "/p/Sales"},
        {shouting, "sAlEs", "error: More than one Hub project is called \"sAlEs\"; pass its folder. " + both},
        {shouting, "Sales", "/p/Sales"},
        {shouting, "Marketing", "error: No Hub project is called \"Marketing\". " + both},
        {unicode, "\u00e9quipe stra\u00dfe", "/p/e"},
        {unicode, "i\u0307stanbul", "/p/i"},
        {project_list({}), " Board ", std::string("error: No Hub project is called \"Board\". ") + kNoProjects},
    };
    for (const auto& c : cases) EXPECT_EQ(resolved(c.list, c.project), c.folder) << c.project.value_or("<none>");
}

TEST(ProjectTools, a_path_is_a_folder_already) {
    const core::Json one = project_list({{"Sales", "/p/Sales", false}});
    EXPECT_EQ(resolved(one, " /somewhere/else "), "/somewhere/else");
    EXPECT_EQ(resolved(one, "~/decks"), "~/decks");
    EXPECT_EQ(resolved(json_text("null"), "/x"), "/x");
}

TEST(ProjectTools, without_a_name_the_only_or_the_open_project_is_taken) {
    const std::string required =
        "error: project is required (`project`, or `folder` for create_presentation): name the project or pass its "
        "folder. ";
    const std::string two = "Hub's projects (name: folder):\n- \"A\": /a\n- \"B\": /b";
    struct Case { core::Json list; std::optional<std::string_view> project; std::string folder; };
    const Case cases[] = {
        {project_list({{"A", "/a", false}}), std::nullopt, "/a"},
        {project_list({{"A", "/a", false}}), "  ", "/a"},
        {project_list({{"A", "/a", false}, {"B", "/b", true}}), std::nullopt, "/b"},
        {project_list({{"A", "/a", true}, {"B", "/b", true}}), std::nullopt, required + two},
        {project_list({{"A", "/a", false}, {"B", "/b", false}}), "", required + two},
        {json_text(R"({"projects":[{"name":"A","folder":"/a","open":"true"},{"name":"B","folder":"/b","open":1}]})"),
         std::nullopt, required + two},
        {json_text(R"({"projects":{}})"), std::nullopt, required + kNoProjects},
        {json_text("[]"), std::nullopt, required + kNoProjects},
    };
    for (const auto& c : cases) EXPECT_EQ(resolved(c.list, c.project), c.folder) << c.list.dump();
}

TEST(ProjectTools, project_lines_fill_in_what_a_project_lacks) {
    EXPECT_EQ(mcp::tools::project_lines(json_text("[]")), kNoProjects);
    EXPECT_EQ(mcp::tools::project_lines(json_text(R"([{"name":"A"},{"folder":"/b","name":7},"odd"])")),
              "Hub's projects (name: folder):\n- \"A\": \n- \"\": /b\n- \"\": ");
    // The only project, even without a folder text, is the answer.
    EXPECT_EQ(resolved(json_text(R"({"projects":[{"name":"A"}]})"), std::nullopt), "");
}

TEST(ProjectTools, project_file_joins_paths_that_stay_inside_the_project) {
    constexpr const char* kRefusal = ": give an absolute path, or a path inside the project as list_files shows it.";
    struct Case { const char* folder; const char* path; std::string result; };
    const Case cases[] = {
        {"/p", "data/sales.csv", "/p/data/sales.csv"},
        {"/p/", " notes.md ", "/p/notes.md"},
        {"/p", "a//b/./c.md", "/p/a//b/./c.md"},
        {"/p", "docs/", "/p/docs/"},
        {"", "x.csv", "x.csv"},
        {"/p", "~/x.csv", "/p/~/x.csv"},
        {"/p", "/etc/passwd", std::string("error: /etc/passwd") + kRefusal},
        {"/p", " ../up.csv", std::string("error:  ../up.csv") + kRefusal},
        {"/p", "a/../../up.csv", std::string("error: a/../../up.csv") + kRefusal},
        {"/p", "a/..", std::string("error: a/..") + kRefusal},
        {"/p", "./x.csv", std::string("error: ./x.csv") + kRefusal},
        {"/p", ".", std::string("error: .") + kRefusal},
        {"/p", "   ", std::string("error:    ") + kRefusal},
        {"/p", "", std::string("error: ") + kRefusal},
    };
    for (const auto& c : cases) {
        const auto joined = project_tools::project_file(c.folder, c.path);
        EXPECT_EQ(joined.ok() ? *joined : "error: " + joined.error(), c.result) << c.path;
    }
}

TEST(ProjectTools, chat_args_drop_the_project) {
    EXPECT_EQ(project_tools::chat_args(json_text(R"({"project":"Sales","query":"q"})")), json_text(R"({"query":"q"})"));
    EXPECT_EQ(project_tools::chat_args(json_text("null")), core::Json::object());
    EXPECT_EQ(project_tools::chat_args(json_text(R"([{"project":1}])")), json_text(R"([{"project":1}])"));
    EXPECT_EQ(project_tools::chat_args(json_text(R"("text")")), json_text(R"("text")"));
}

TEST(ProjectTools, the_generated_set_holds_thirty_tools_in_three_lists) {
    const core::Json& set = project_tools::generated();
    const std::pair<const char*, bool (*)(std::string_view)> lists[] = {
        {"tools", project_tools::is_project_tool},
        {"office_tools", project_tools::is_office_tool},
        {"workspace_tools", project_tools::is_workspace_tool},
    };
    std::size_t total = 0, read_only = 0;
    for (const auto& [list, member] : lists) {
        for (const core::Json& tool : set.at(list)) {
            const std::string name = tool.at("name");
            for (const auto& [other, other_member] : lists) EXPECT_EQ(other_member(name), other == list) << name;
            read_only += project_tools::is_read_only(name);
            ++total;
        }
    }
    EXPECT_EQ(total, 30u);
    // Every read-only name is one of the set's tools, so a misspelt name
    // cannot leave a reading tool marked as one that changes things.
    EXPECT_EQ(read_only, 12u);
    EXPECT_EQ(set.at("tools").size(), 21u);
    EXPECT_EQ(set.at("tools").front().at("name"), "get_project_settings");
    EXPECT_EQ(set.at("workspace_tools").back().at("name"), "write_markdown");
}

TEST(ProjectTools, membership_is_by_exact_name) {
    struct Case { const char* name; bool project, office, workspace, read_only; };
    const Case cases[] = {
        {"add_member", true, false, false, false},         {"list_colleagues", true, false, false, true},
        {"show_project_page", true, false, false, true},   {"list_files", false, true, false, true},
        {"copy_google_deck", false, true, false, false},   {"edit_markdown", false, false, true, false},
        {"get_project_context", false, false, true, true}, {"list_projects", false, false, false, false},
        {"open_file", false, false, false, false},         {"file_call", false, false, false, false},
        {"Add_Member", false, false, false, false},        {"", false, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(project_tools::is_project_tool(c.name), c.project) << c.name;
        EXPECT_EQ(project_tools::is_office_tool(c.name), c.office) << c.name;
        EXPECT_EQ(project_tools::is_workspace_tool(c.name), c.workspace) << c.name;
        EXPECT_EQ(project_tools::is_read_only(c.name), c.read_only) << c.name;
    }
}

TEST(ProjectTools, list_projects_reply_ends_with_the_eleven_paragraph_guide) {
    const std::string instructions = project_tools::generated_instructions().value_or("");
    EXPECT_EQ(std::count(instructions.begin(), instructions.end(), '\n'), 10);
    EXPECT_NE(instructions.find("Never ask the user for a folder path."), std::string::npos);
    EXPECT_EQ(project_tools::list_projects_reply("[]"), "[]\n\nHow to work with these projects:\n" + instructions);
}

}  // namespace
