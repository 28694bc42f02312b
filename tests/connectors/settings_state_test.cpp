// The settings page's picture of all connectors: policy block, statuses,
// secret marks and tool switches, built from the store, the secrets and the
// live table without connecting anywhere.
#include "connectors/resolve.h"
#include "connectors/settings_state.h"
#include "editing_fixture.h"

namespace editing_test {
namespace {

using SettingsState = RegistryTest;

// The store holds no policy, so the expected block is the default one: unmanaged, custom and local
// connectors allowed, and an empty allowlist.
TEST_F(SettingsState, a_fresh_installation_shows_the_open_policy_and_idle_connectors) {
    store({.connectors = {stdio("u-0000000001", "Files", "files-server")}});
    const Json dto = run(state_dto(state, false)).value();
    EXPECT_EQ(dto.at("policy"),
              Json::parse(R"({"managed":false,"allow_custom":true,"allow_local":true,"allowlist":[]})"));
    // Fields without a value appear as null and are not left out. The texts are compared whole, so
    // a field added to or dropped from the answer has to be changed here too.
    const Json expected = Json::parse(R"({"id":"u-0000000001","name":"Files","kind":"stdio","url":null,
        "command":"files-server","args":[],"env_keys":[],"auth":"none","header_name":null,"oauth_client_id":null,
        "has_secret":false,"signed_in":false,"org":false,"required":false,"enabled":true,"allowed":true,
        "refusal":null,"imported_from":null,"status":"idle","error":null,"tools":null})");
    // An ASSERT, because the next check indexes element 0.
    ASSERT_EQ(dto.at("connectors").size(), 1u);
    // Key order is part of the answer.
    EXPECT_EQ(dto.at("connectors")[0].dump(), expected.dump());
}

// Each connector also meets a later rule, which fixes the order blocked, off, sign_in, error. For
// example, the third has both a sign-in mark and the error 401, and shows sign_in.
TEST_F(SettingsState, status_takes_the_first_rule_that_applies_and_error_is_always_shown) {
    Store saved;
    saved.policy = Policy{.allow_custom = true, .allow_local = false, .managed = true};
    auto off = http("u-0000000002", "Off", "https://off.example.com/mcp");
    off.prefs.enabled = false;
    saved.connectors = {stdio("u-0000000001", "Blocked", "local-server"), off,
                        http("u-0000000003", "Sign in", "https://a.example.com/mcp"),
                        http("u-0000000004", "Failing", "https://b.example.com/mcp")};
    // The blocked connector is switched off as well, so blocked has to win over off.
    saved.connectors[0].prefs.enabled = false;
    store(saved);
    // All four have an error, so the error field can be seen next to every status in the table and
    // not just next to "error".
    state.live.errors = {{"u-0000000001", "old failure"}, {"u-0000000002", "earlier"},
                         {"u-0000000003", "401"}, {"u-0000000004", "refused"}};
    // The entry's mere presence asks for a sign-in; its value is empty here.
    state.live.needs_sign_in = {{"u-0000000003", std::nullopt}};

    const Json dto = run(state_dto(state, false)).value();
    struct Case {
        const char* id;
        const char* status;
        const char* error;
    };
    const Case cases[] = {
        {"u-0000000001", "blocked", "old failure"},
        {"u-0000000002", "off", "earlier"},
        {"u-0000000003", "sign_in", "401"},
        {"u-0000000004", "error", "refused"},
    };
    for (const auto& c : cases) {
        const Json connector = connector_in(dto, c.id);
        EXPECT_EQ(connector.at("status"), c.status) << c.id;
        EXPECT_EQ(connector.at("error"), c.error) << c.id;
    }
    const Json blocked = connector_in(dto, "u-0000000001");
    EXPECT_EQ(blocked.at("allowed"), false);
    EXPECT_EQ(blocked.at("refusal"), kNoLocalConnectorsText);
    // Being switched off is not a refusal, so the reason stays null and only the status tells of
    // it.
    EXPECT_EQ(connector_in(dto, "u-0000000002").at("refusal"), nullptr);
    EXPECT_EQ(dto.at("policy").at("managed"), true);
    EXPECT_EQ(dto.at("policy").at("allow_local"), false);
}

// Organisation connectors keep the policy's order and get ids made from their number, so 7 becomes
// org-7. They stand before the user's own connectors.
TEST_F(SettingsState, organisation_connectors_come_first_and_follow_their_required_flag) {
    Store saved;
    Policy org;
    org.managed = true;
    // All three addresses match this pattern, so the allowlist blocks none of them and the
    // statuses below come from the enabled state alone.
    org.allowlist = {"https://*.example.com/*"};
    org.connectors = {OrgConnector{.id = 7, .name = "Wiki", .url = "https://wiki.example.com/mcp"},
                      OrgConnector{.id = 8, .name = "Mail", .url = "https://mail.example.com/mcp", .required = true}};
    saved.policy = org;
    saved.connectors = {http("u-0000000001", "Mine", "https://mine.example.com/mcp")};
    store(saved);

    const Json dto = run(state_dto(state, false)).value();
    ASSERT_EQ(dto.at("connectors").size(), 3u);
    EXPECT_EQ(dto.at("connectors")[0].at("id"), "org-7");
    EXPECT_EQ(dto.at("connectors")[1].at("id"), "org-8");
    EXPECT_EQ(dto.at("connectors")[2].at("id"), "u-0000000001");
    const Json wiki = connector_in(dto, "org-7");
    // Nothing is stored about the user's choice for Wiki, and an organisation connector that is
    // not required then starts off. Mail has no stored choice either, but its required flag turns
    // it on.
    EXPECT_EQ(wiki.at("enabled"), false);
    EXPECT_EQ(wiki.at("status"), "off");
    EXPECT_EQ(wiki.at("org"), true);
    const Json mail = connector_in(dto, "org-8");
    EXPECT_EQ(mail.at("enabled"), true);
    EXPECT_EQ(mail.at("required"), true);
    EXPECT_EQ(mail.at("status"), "idle");
    EXPECT_EQ(dto.at("policy").at("allowlist"), Json::array({"https://*.example.com/*"}));
}

// OAuth tokens set signed_in and leave has_secret false, while an environment value or a header
// value does the opposite. The fourth connector has no secret stored and shows neither mark.
TEST_F(SettingsState, secret_marks_tell_of_secrets_without_showing_them) {
    store({.connectors = {http("u-0000000001", "Tokens", "https://a.example.com/mcp"),
                          stdio("u-0000000002", "Env", "server"),
                          http("u-0000000003", "Header", "https://b.example.com/mcp"),
                          stdio("u-0000000004", "Nothing", "server")}});
    secrets::put("u-0000000001", Secret{.oauth = tokens("access-secret-1")});
    secrets::put("u-0000000002", Secret{.env = {{"TOKEN", "env-secret-2"}}});
    secrets::put("u-0000000003", Secret{.header_value = "header-secret-3"});

    const Json dto = run(state_dto(state, false)).value();
    struct Case {
        const char* id;
        bool has_secret;
        bool signed_in;
    };
    const Case cases[] = {
        {"u-0000000001", false, true},
        {"u-0000000002", true, false},
        {"u-0000000003", true, false},
        {"u-0000000004", false, false},
    };
    for (const auto& c : cases) {
        const Json connector = connector_in(dto, c.id);
        EXPECT_EQ(connector.at("has_secret"), c.has_secret) << c.id;
        EXPECT_EQ(connector.at("signed_in"), c.signed_in) << c.id;
    }
    // Searches the whole answer and not only the connector entries, so a secret that turned up in
    // any other field would be found too.
    const std::string text = dto.dump();
    for (const char* secret : {"access-secret-1", "env-secret-2", "header-secret-3"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
}

// Switches are kept by tool name and may name tools the server does not have. "ghost" and
// "phantom" are such names, and they must not add rows to the list.
TEST_F(SettingsState, tools_carry_the_connectors_switches_and_only_held_tools_are_shown) {
    auto files = stdio("u-0000000001", "Files", "server");
    files.prefs.disabled_tools = {"write", "ghost"};
    files.prefs.always_allow = {"read", "phantom"};
    store({.connectors = {files, stdio("u-0000000002", "Other", "server")}});
    state.live.tools["u-0000000001"] = {
        client::ToolInfo{.name = "read", .description = "Reads", .read_only = true},
        client::ToolInfo{.name = "write", .description = "Writes"},
    };
    // An empty list that is held shows as [], unlike a connector with no entry in the live table,
    // whose tools are null in the first test.
    state.live.tools["u-0000000002"] = {};

    const Json dto = run(state_dto(state, false)).value();
    // read is missing from disabled_tools and listed in always_allow, so both its switches are
    // true; write is the other way round. The rows come in the order of the live list.
    EXPECT_EQ(connector_in(dto, "u-0000000001").at("tools"), Json::parse(R"([
        {"name":"read","description":"Reads","read_only":true,"enabled":true,"always_allow":true},
        {"name":"write","description":"Writes","read_only":false,"enabled":false,"always_allow":false}])"));
    EXPECT_EQ(connector_in(dto, "u-0000000002").at("tools"), Json::array());
}

}  // namespace
}  // namespace editing_test
