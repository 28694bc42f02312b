// The settings page's edits: the save form's checks, ids and secret merge,
// removal, the enabled and per-tool switches, and signing out.
#include "connectors/editing.h"
#include "connectors/resolve.h"
#include "editing_fixture.h"

#include <re2/re2.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

namespace editing_test {
namespace {

using Editing = RegistryTest;

// Lets a braced list of name and value pairs convert to a Json object at the call, so the saves
// below read like the form they send.
Json form(Json fields) { return fields; }

TEST_F(Editing, the_save_form_is_checked_in_order_and_the_first_failure_changes_nothing) {
    struct Case {
        Json input;
        std::optional<std::string_view> error;
    };
    const Case cases[] = {
        {{{"name", "   "}, {"kind", "http"}}, kNameMissingText},
        {{{"name", "A"}, {"kind", "http"}, {"url", "  "}}, kUrlMissingText},
        {{{"name", "A"}, {"kind", "http"}, {"url", "ftp://files.example.com/"}}, kUrlSchemeText},
        {{{"name", "A"}, {"kind", "http"}, {"url", "file:///tmp/x"}}, kUrlSchemeText},
        {{{"name", "A"}, {"kind", "http"}, {"url", "example.com:8080"}}, kUrlSchemeText},
        {{{"name", "A"}, {"kind", "http"}, {"url", "example.com/mcp"}}, kUrlInvalidText},
        {{{"name", "A"}, {"kind", "stdio"}, {"url", "https://a.example.com"}}, kCommandMissingText},
        // A header value never crosses a network in the clear.
        {{{"name", "A"}, {"kind", "http"}, {"url", "http://mcp.example.com/"}, {"auth", "header"}}, kUrlSchemeText},
        {{{"name", "A"}, {"kind", "http"}, {"url", "http://10.1.2.3:9000/"}, {"auth", "header"}}, kUrlSchemeText},
        {{{"name", "A"}, {"kind", "http"}, {"url", "http://127.evil.example/"}, {"auth", "header"}}, kUrlSchemeText},
        {{{"name", "A"}, {"kind", "http"}, {"url", "http://localhost:9000/"}, {"auth", "header"}}, std::nullopt},
        {{{"name", "A"}, {"kind", "http"}, {"url", "http://[::1]:9000/"}, {"auth", "header"}}, std::nullopt},
        {{{"name", "A"}, {"kind", "http"}, {"url", "http://127.1/"}, {"auth", "header"}}, std::nullopt},
        // Accepted: plain HTTP without a header, to any host; a header over
        // HTTPS or to this computer.
        {{{"name", "A"}, {"kind", "http"}, {"url", "http://mcp.example.com/"}}, std::nullopt},
        {{{"name", "A"}, {"kind", "http"}, {"url", "http://127.0.0.1:9000/"}, {"auth", "header"}}, std::nullopt},
        {{{"name", "A"}, {"kind", "http"}, {"url", "https://mcp.example.com/"}, {"auth", "header"}}, std::nullopt},
        {{{"name", "A"}, {"kind", "stdio"}, {"command", " npx "}}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Each case starts without secrets or a store file. Otherwise the connector of an earlier
        // accepted case would still be there, and both the empty check and the count of one would
        // fail.
        secrets::testing::reset();
        std::filesystem::remove(home.app_data() / kStoreFileName);
        const auto answer = run(connectors_save(state, c.input));
        if (c.error) {
            ASSERT_FALSE(answer.ok()) << c.input.dump();
            EXPECT_EQ(answer.error(), *c.error) << c.input.dump();
            EXPECT_TRUE(read_store().connectors.empty()) << c.input.dump();
        } else {
            ASSERT_TRUE(answer.ok()) << c.input.dump() << ": " << answer.error();
            EXPECT_EQ(read_store().connectors.size(), 1u) << c.input.dump();
        }
    }
}

TEST_F(Editing, a_form_of_another_shape_is_refused_with_the_field_named) {
    // Kinds are matched with their exact case, so "Stdio" is refused. One wrong element, such as
    // the number 2 among the arguments, refuses the whole form, and the message names the field
    // and the type it should have.
    const std::pair<Json, std::string> cases[] = {
        {Json::array(), fmt::format(kFormNotObjectText, "an array")},
        {{{"name", "A"}, {"kind", "Stdio"}, {"command", "a"}}, fmt::format(kKindInvalidText, "Stdio")},
        {{{"name", "A"}, {"kind", "http"}, {"url", "https://a.example.com/"}, {"auth", "basic"}},
         fmt::format(kAuthInvalidText, "basic")},
        {{{"name", "A"}, {"kind", "stdio"}, {"command", "a"}, {"args", {"x", 2}}},
         fmt::format(kFieldTypeText, "args", "an array of strings")},
        {{{"name", "A"}, {"kind", "stdio"}, {"command", "a"}, {"env", {{"K", true}}}},
         fmt::format(kFieldTypeText, "env", "an object of strings")},
    };
    for (const auto& [input, error] : cases) {
        const auto answer = run(connectors_save(state, input));
        ASSERT_FALSE(answer.ok()) << input.dump();
        EXPECT_EQ(answer.error(), error);
    }
    // The loop never resets the store, so this one check covers all the refused forms.
    EXPECT_TRUE(read_store().connectors.empty());
}

// Each form here also carries fields that belong to the other kind. They must be dropped without
// an error, because the save is expected to succeed.
TEST_F(Editing, a_save_keeps_only_the_fields_of_its_kind_trimmed_and_sorted) {
    // The blank header name becomes no name at all. Of the three environment names, " B " is
    // trimmed, "A" keeps its empty value and the blank one is dropped.
    const Json http_state = ok(run(connectors_save(
        state, form({{"name", "  Web  "}, {"kind", "http"}, {"url", " https://a.example.com/mcp "},
                     {"command", "ignored"}, {"args", {"x"}}, {"auth", "oauth"}, {"header_name", "  "},
                     {"oauth_client_id", " client "}, {"env", {{" B ", "2"}, {"A", ""}, {"  ", "dropped"}}}}))));
    const Json stdio_state = ok(run(connectors_save(
        state, form({{"name", "Local"}, {"kind", "stdio"}, {"url", "https://ignored.example.com"},
                     {"command", "server"}, {"args", {" a ", ""}}, {"auth", "oauth"}}))));

    // Read back from the file, where connectors stand in the order they were saved: the web one
    // first, then the local one.
    const Store saved = read_store();
    ASSERT_EQ(saved.connectors.size(), 2u);
    const auto& web = saved.connectors[0];
    EXPECT_EQ(web.name, "Web");
    EXPECT_EQ(web.url, "https://a.example.com/mcp");
    EXPECT_EQ(web.command, std::nullopt);
    EXPECT_TRUE(web.args.empty());
    EXPECT_EQ(web.auth, AuthKind::oauth);
    EXPECT_EQ(web.header_name, std::nullopt);
    EXPECT_EQ(web.oauth_client_id, "client");
    // The form sent B before A, so this order comes from sorting. The store holds only the names;
    // the values are in the secret checked next.
    EXPECT_EQ(web.env_keys, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(secrets::get(web.id).env, (std::map<std::string, std::string>{{"A", ""}, {"B", "2"}}));
    EXPECT_TRUE(RE2::FullMatch(web.id, "u-[0-9a-f]{10}")) << web.id;
    const auto& local = saved.connectors[1];
    EXPECT_EQ(local.url, std::nullopt);
    EXPECT_EQ(local.command, "server");
    // Arguments are passed on exactly as typed, spaces and empty ones included, unlike the name,
    // the address and the environment names.
    EXPECT_EQ(local.args, (std::vector<std::string>{" a ", ""}));
    // The form asked for oauth, but a local command has no sign-in, so the setting falls back to
    // none.
    EXPECT_EQ(local.auth, AuthKind::none);
    EXPECT_EQ(stdio_state.at("connectors").size(), 2u);
    // Each answer describes the state right after its own save, so the first still lists one
    // connector.
    EXPECT_EQ(http_state.at("connectors").size(), 1u);
}

// An id starting with "u-" is kept even though nothing is stored under it yet. An "org-" id is
// replaced by a fresh user id, so a form cannot create or change an entry that belongs to the
// organisation.
TEST_F(Editing, a_save_uses_a_user_id_as_given_and_never_an_organisation_id) {
    ok(run(connectors_save(state, form({{"id", "u-feedbeef00"}, {"name", "A"}, {"kind", "stdio"}, {"command", "a"}}))));
    ok(run(connectors_save(state, form({{"id", "org-5"}, {"name", "B"}, {"kind", "stdio"}, {"command", "b"}}))));
    const Store saved = read_store();
    ASSERT_EQ(saved.connectors.size(), 2u);
    EXPECT_EQ(saved.connectors[0].id, "u-feedbeef00");
    EXPECT_TRUE(RE2::FullMatch(saved.connectors[1].id, "u-[0-9a-f]{10}")) << saved.connectors[1].id;
    EXPECT_TRUE(saved.org_prefs.empty());
    // Two calls in a row must differ, since a repeated id would make one connector overwrite
    // another.
    EXPECT_NE(new_user_id(), new_user_id());
}

// A form with a known id edits that connector in place. What the form cannot show, such as secret
// values, is sent blank, and a blank must then mean "keep what is stored".
TEST_F(Editing, re_saving_keeps_place_switches_origin_tokens_and_unsent_secrets) {
    auto first = stdio("u-0000000001", "First", "one");
    auto edited = http("u-0000000002", "Edited", "https://a.example.com/mcp");
    edited.auth = AuthKind::header;
    edited.header_name = "X-Key";
    edited.env_keys = {"KEEP", "OLD"};
    edited.imported_from = "Cursor";
    edited.prefs = Prefs{false, {"write"}, {"read"}};
    // The edited connector stands between two others, so a save that removed it and appended it
    // again would show up as a changed position.
    store({.connectors = {first, edited, stdio("u-0000000003", "Last", "three")}});
    secrets::put("u-0000000002", Secret{.header_value = "stored-key",
                                        .env = {{"KEEP", "kept"}, {"OLD", "dropped"}},
                                        .oauth = tokens("t")});
    state.live.errors["u-0000000002"] = "failed";
    // The mark is the key itself; a null value only means that no metadata address is known.
    state.live.needs_sign_in["u-0000000002"] = std::nullopt;

    // The three environment entries cover the cases of the merge. KEEP is blank and has a stored
    // value, so it stays "kept"; NEW brings its own value; EMPTY is blank with nothing stored, so
    // it stays empty. OLD is not in the form and must vanish, and the blank header value leaves
    // "stored-key" alone.
    ok(run(connectors_save(state, form({{"id", "u-0000000002"}, {"name", "Edited"}, {"kind", "http"},
                                        {"url", "https://a.example.com/mcp"}, {"auth", "header"},
                                        {"header_name", "X-Key"}, {"header_value", "  "},
                                        {"env", {{"KEEP", ""}, {" NEW ", "fresh"}, {"EMPTY", ""}}}}))));
    const Store saved = read_store();
    ASSERT_EQ(saved.connectors.size(), 3u);
    const auto& kept = saved.connectors[1];
    EXPECT_EQ(kept.id, "u-0000000002");
    EXPECT_EQ(kept.prefs, (Prefs{false, {"write"}, {"read"}}));
    EXPECT_EQ(kept.imported_from, "Cursor");
    EXPECT_EQ(kept.env_keys, (std::vector<std::string>{"EMPTY", "KEEP", "NEW"}));
    const Secret secret = secrets::get("u-0000000002");
    EXPECT_EQ(secret.header_value, "stored-key");
    EXPECT_EQ(secret.env, (std::map<std::string, std::string>{{"EMPTY", ""}, {"KEEP", "kept"}, {"NEW", "fresh"}}));
    ASSERT_TRUE(secret.oauth.has_value());
    EXPECT_EQ(secret.oauth->access_token, "t");
    // A save clears the last error, which belonged to the old settings, but not the request to
    // sign in, because the save did not sign anyone in.
    EXPECT_FALSE(state.live.errors.contains("u-0000000002"));
    EXPECT_TRUE(state.live.needs_sign_in.contains("u-0000000002"));

    // A new value replaces the stored one; leaving header authentication forgets it.
    ok(run(connectors_save(state, form({{"id", "u-0000000002"}, {"name", "Edited"}, {"kind", "http"},
                                        {"url", "https://a.example.com/mcp"}, {"auth", "header"},
                                        {"header_value", " new-key "}}))));
    // The value is trimmed before it replaces the stored one.
    EXPECT_EQ(secrets::get("u-0000000002").header_value, "new-key");
    ok(run(connectors_save(state, form({{"id", "u-0000000002"}, {"name", "Edited"}, {"kind", "http"},
                                        {"url", "https://a.example.com/mcp"}, {"auth", "oauth"},
                                        {"header_value", "ignored"}}))));
    // The form still sent a header value, which must not be stored once the connector uses another
    // kind of authentication.
    EXPECT_EQ(secrets::get("u-0000000002").header_value, std::nullopt);
    // The tokens outlive all three saves, none of which mentioned them.
    EXPECT_TRUE(secrets::get("u-0000000002").oauth.has_value());
}

// Two kinds of failure are tried: a policy that forbids the connector, found before anything is
// written, and a store that cannot be written. In both the caller gets an error and the former
// state stands.
TEST_F(Editing, a_refused_save_and_a_failed_store_write_change_nothing) {
    Store saved;
    saved.policy = Policy{.allow_custom = true, .allow_local = false, .managed = true};
    store(saved);
    const auto refused = run(connectors_save(state, form({{"name", "A"}, {"kind", "stdio"}, {"command", "a"}})));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), kNoLocalConnectorsText);
    EXPECT_TRUE(read_store().connectors.empty());

    // The application-data folder cannot be made: a file stands in its place.
    std::filesystem::remove_all(home.app_data());
    // With a plain file at this path, creating the folder or a file below it fails, so the save
    // cannot write its store.
    hubtest::write_file(home.app_data(), "not a folder");
    secrets::put("u-0000000009", Secret{.header_value = "before"});
    const auto failed = run(connectors_save(state, form({{"id", "u-0000000009"}, {"name", "A"}, {"kind", "http"},
                                                         {"url", "https://a.example.com/"}, {"auth", "header"},
                                                         {"header_value", "after"}})));
    ASSERT_FALSE(failed.ok());
    // The store and the secrets are kept apart, so a failed store write must not leave the new
    // header value beside the old settings.
    EXPECT_EQ(secrets::get("u-0000000009").header_value, "before");
}

// Removal has to clean up in three places: the store, the secrets and the live table. A leftover
// in the live table would describe a connector that no longer exists.
TEST_F(Editing, removing_forgets_the_connector_its_secret_and_its_live_marks) {
    store({.connectors = {stdio("u-0000000001", "A", "a"), stdio("u-0000000002", "B", "b")},
           .org_prefs = {{"org-3", Prefs{}}}});
    secrets::put("u-0000000001", Secret{.env = {{"K", "v"}}});
    state.live.errors["u-0000000001"] = "x";
    state.live.needs_sign_in["u-0000000001"] = "https://a.example.com/.well-known/oauth-protected-resource";
    state.live.tools["u-0000000001"] = {};

    const Json after = ok(run(connectors_remove(state, "u-0000000001")));
    ASSERT_EQ(after.at("connectors").size(), 1u);
    EXPECT_EQ(after.at("connectors")[0].at("id"), "u-0000000002");
    EXPECT_TRUE(secrets::get("u-0000000001").empty());
    EXPECT_TRUE(state.live.errors.empty());
    EXPECT_TRUE(state.live.needs_sign_in.empty());
    EXPECT_TRUE(state.live.tools.empty());
    // The preferences of an organisation connector are not touched by removing a user's own.
    EXPECT_EQ(read_store().org_prefs.size(), 1u);

    // Removing an id that is not stored succeeds, so a repeated click does no harm. Only an
    // organisation id is refused, because its connector is not the user's to remove.
    ok(run(connectors_remove(state, "u-00000000ff")));
    const auto org = run(connectors_remove(state, "org-3"));
    ASSERT_FALSE(org.ok());
    EXPECT_EQ(org.error(), kOrgManagedText);
}

TEST_F(Editing, switching_follows_the_required_flag_and_refuses_unknown_user_ids) {
    Store saved;
    Policy org;
    // The number 4 of the policy becomes the id "org-4" in the store, the live table and the
    // answers.
    org.connectors = {OrgConnector{.id = 4, .name = "Mail", .url = "https://mail.example.com/", .required = true}};
    saved.policy = org;
    saved.connectors = {stdio("u-0000000001", "A", "a")};
    store(saved);
    state.live.tools["org-4"] = {};

    // Switching off a required connector is no error: the call succeeds, but what gets stored is
    // "on".
    const Json after = ok(run(connectors_set_enabled(state, "org-4", false)));
    EXPECT_EQ(connector_in(after, "org-4").at("enabled"), true);
    EXPECT_EQ(read_store().org_prefs.at("org-4").enabled, true);
    EXPECT_FALSE(state.live.tools.contains("org-4"));  // its client was dropped all the same

    ok(run(connectors_set_enabled(state, "u-0000000001", false)));
    EXPECT_FALSE(read_store().connectors[0].prefs.enabled);
    // An organisation id that names no organisation connector gets an entry.
    ok(run(connectors_set_enabled(state, "org-99", true)));
    // Compared with the whole entry: switched on, with both tool lists empty.
    EXPECT_EQ(read_store().org_prefs.at("org-99"), (Prefs{true, {}, {}}));

    // The whole text of the file is compared, so the refused call may not even rewrite the store
    // with other formatting.
    const std::string before = hubtest::read_file(home.app_data() / kStoreFileName);
    const auto unknown = run(connectors_set_enabled(state, "u-00000000ff", true));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), kNoSuchConnectorText);
    EXPECT_EQ(hubtest::read_file(home.app_data() / kStoreFileName), before);
}

TEST_F(Editing, tool_switches_change_each_list_independently) {
    struct Case {
        std::optional<bool> enabled;
        std::optional<bool> always_allow;
        Prefs expected;
    };
    // The tool stands twice in the first list, which holds the tools that are switched off. The
    // second list holds those that are always allowed.
    const Prefs start{true, {"t", "x", "t"}, {"t"}};
    // Switching off removes every "t" and appends one, so {"t","x","t"} becomes {"x","t"};
    // switching on removes them all and leaves {"x"}. The second list works the other way round,
    // since true puts the tool in. An absent value leaves its list as it was, duplicates included.
    const Case cases[] = {
        {false, std::nullopt, {true, {"x", "t"}, {"t"}}},
        {true, std::nullopt, {true, {"x"}, {"t"}}},
        {std::nullopt, false, {true, {"t", "x", "t"}, {}}},
        {std::nullopt, true, {true, {"t", "x", "t"}, {"t"}}},
        {true, true, {true, {"x"}, {"t"}}},
        {std::nullopt, std::nullopt, start},
    };
    for (const auto& c : cases) {
        auto connector = stdio("u-0000000001", "A", "a");
        connector.prefs = start;
        store({.connectors = {connector}});
        ok(run(connectors_set_tool(state, "u-0000000001", "t", c.enabled, c.always_allow)));
        // The subtraction gives the index of the case. It works only because the loop takes each
        // case by reference, so that its address lies inside the array.
        EXPECT_EQ(read_store().connectors[0].prefs, c.expected) << "case " << (&c - cases);
    }

    // No change at all still makes the default entry of an organisation id.
    store({});
    ok(run(connectors_set_tool(state, "org-6", "t", std::nullopt, std::nullopt)));
    // An entry made this way starts switched off, so touching a tool does not turn on the
    // organisation's connector.
    EXPECT_EQ(read_store().org_prefs.at("org-6"), (Prefs{false, {}, {}}));
    // An id that is neither stored nor of the organisation's form gets no entry and is refused.
    const auto unknown = run(connectors_set_tool(state, "nope", "t", true, std::nullopt));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), kNoSuchConnectorText);
}

TEST_F(Editing, signing_out_forgets_only_the_tokens) {
    store({.connectors = {http("u-0000000001", "A", "https://a.example.com/")}});
    secrets::put("u-0000000001", Secret{.header_value = "h", .oauth = tokens("t")});
    secrets::put("org-2", Secret{.oauth = tokens("t2")});
    state.live.errors["u-0000000001"] = "x";

    const Json after = ok(run(connectors_sign_out(state, "u-0000000001")));
    // The comparison covers the whole secret, so the header value must remain and nothing else may
    // appear.
    EXPECT_EQ(secrets::get("u-0000000001"), (Secret{.header_value = "h"}));
    EXPECT_EQ(connector_in(after, "u-0000000001").at("signed_in"), false);
    // Signing out leaves the last error in place, whereas a save clears it.
    EXPECT_EQ(state.live.errors.at("u-0000000001"), "x");
    ok(run(connectors_sign_out(state, "org-2")));
    // This secret held only tokens, so nothing is left of it. The policy has no such connector
    // here; signing out works on the stored secret alone.
    EXPECT_TRUE(secrets::get("org-2").empty());
    // Nothing to forget is no error.
    ok(run(connectors_sign_out(state, "u-00000000ff")));
}

// Eight saves and one sign-out run at the same time against one store and one set of secrets. Each
// of them reads, changes and writes, so without mutual exclusion one would overwrite another's
// change.
TEST_F(Editing, overlapping_saves_and_sign_outs_lose_nothing) {
    store({.connectors = {http("u-0000000001", "A", "https://a.example.com/")}});
    secrets::put("u-0000000001", Secret{.oauth = tokens("t")});
    std::vector<runtime::Task<core::Result<Json>>> tasks;
    for (int i = 0; i < 8; ++i) {
        // The name and the secret carry the same number, "S3" and "3" for example, so the check at
        // the end can tell whether a connector got another one's secret.
        Json input = {{"name", "S" + std::to_string(i)}, {"kind", "stdio"}, {"command", "c"},
                      {"env", {{"K", std::to_string(i)}}}};
        tasks.push_back(connectors_save(state, std::move(input)));
    }
    std::vector<std::thread> threads;
    // Characters rather than bool, because a vector of bool packs several flags into one byte and
    // threads writing neighbouring flags would race.
    std::vector<char> done(tasks.size(), 0);
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        // The index is captured by value since the loop changes it. Each thread uses only its own
        // task and flag, and neither vector is resized once the threads have started.
        threads.emplace_back([&, i] { done[i] = run(std::move(tasks[i])).ok(); });
    }
    const auto signed_out = run(connectors_sign_out(state, "u-0000000001"));
    // The flags may be read only after the threads have been joined.
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(signed_out.ok());
    EXPECT_TRUE(std::all_of(done.begin(), done.end(), [](char d) { return d != 0; }));
    const Store saved = read_store();
    // Eight new connectors and the one stored at the start; a smaller number means that a save was
    // lost.
    EXPECT_EQ(saved.connectors.size(), 9u);
    for (const auto& connector : saved.connectors) {
        if (connector.id == "u-0000000001") continue;
        EXPECT_EQ(secrets::get(connector.id).env.at("K"), connector.name.substr(1)) << connector.name;
    }
    // The sign-out's change survived the saves' secret updates.
    EXPECT_FALSE(secrets::get("u-0000000001").oauth.has_value());
}

}  // namespace
}  // namespace editing_test
