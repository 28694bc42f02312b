// Where the session is kept, found, moved and forgotten.
#include "session/session.h"

#include "core/json.h"
#include "pptx_file/write_atomic.h"
#include "session_fixture.h"
#include "support/stderr_capture.h"
#include "support/unreadable_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using sessiontest::mode_of;
using session::Session;
using testing::HasSubstr;
using testing::Not;

// The suite adds nothing of its own to the shared fixture; the class gives these tests their name,
// and helpers such as isolate, new_run and session_file are inherited.
class SessionStore : public sessiontest::SessionTest {};

// Several tests spell these three values out again inside literal JSON, so a change here has to be
// made in those strings too.
Session ada() { return Session{"tok-ada-1", "Ada", "ada@example.com"}; }

// The token is pasted in without JSON escaping, so it must hold no quote or backslash. Blanks
// around it are kept, which lets a test show that they are trimmed on adoption. The theme member
// is there to be left alone at sign-out.
std::string webview_store_with(const std::string& token) {
    return R"({"theme": "dark", "pw_token": ")" + token +
           R"(", "pw_hub_user": {"name": "Grace", "email": "grace@example.com"}})";
}

// ---------------------------------------------------------------- stored forms

TEST(SessionForm, reads_only_what_is_a_session) {
    // An empty expected value means that the text as a whole is refused, not that a single member
    // is missing.
    struct Case {
        std::string text;
        std::optional<Session> expected;
    };
    // Blanks around a token survive parsing, yet a token made only of blanks is refused. A null
    // name counts as absent, while a name of the wrong type spoils the whole session. The last row
    // lacks its closing brace.
    const Case cases[] = {
        {R"({"token":"t","name":"N","email":"e@x"})", Session{"t", "N", "e@x"}},
        {R"({"token":" t ","extra":[1,2]})", Session{" t ", std::nullopt, std::nullopt}},
        {R"({"token":"t","name":null,"email":null})", Session{"t", std::nullopt, std::nullopt}},
        {R"({"token":"   "})", std::nullopt},
        {R"({"token":""})", std::nullopt},
        {R"({"token":7})", std::nullopt},
        {R"({"name":"N"})", std::nullopt},
        {R"({"token":"t","name":5})", std::nullopt},
        {R"(["t"])", std::nullopt},
        {R"({"token":"t")", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(session::parse_session(c.text), c.expected) << c.text;
}

// Comparing the whole text also catches a member written as null, which reading the session back
// would not reveal, since null and absent parse alike.
TEST(SessionForm, leaves_absent_members_out) {
    EXPECT_EQ(core::to_compact_json(session::session_to_json(Session{"t", std::nullopt, std::nullopt})),
              R"({"token":"t"})");
    EXPECT_EQ(core::to_compact_json(session::session_to_json(Session{"t", std::nullopt, "e"})),
              R"({"token":"t","email":"e"})");
}

// ---------------------------------------------------------------- the session file

TEST_F(SessionStore, keeps_the_session_in_a_private_file_from_the_first_byte) {
    isolate();
    ::chmod(home().c_str(), 0755);
    // With no umask at all a file created the ordinary way would be 0666.
    const mode_t old_umask = ::umask(0);
    // No file mode is negative, so if the observer never ran, the comparison with 0600 below would
    // fail instead of passing by accident.
    int target_mode_while_written = -1;
    // Sampling the mode in the middle of the store catches a file that is created wide and
    // narrowed only afterwards; the check after the store cannot tell that apart from one that was
    // private all along.
    pptx_file::testing::observe_written([&](const std::filesystem::path&) {
        target_mode_while_written = mode_of(session_file());
    });
    auto state = new_run();
    const auto stored = session::store(*state, ada());
    // The observer refers to a local variable and the umask belongs to the whole process, so both
    // are put back before the first assertion that can leave the test early.
    pptx_file::testing::observe_written({});
    ::umask(old_umask);
    ASSERT_TRUE(stored) << stored.error();

    EXPECT_EQ(target_mode_while_written, 0600);
    EXPECT_EQ(mode_of(session_file()), 0600);
    EXPECT_EQ(mode_of(product_dir()), 0700);
    // The exact bytes are fixed here: two blanks of indent, token before name before email, and no
    // line break at the end.
    EXPECT_EQ(hubtest::read_file(session_file()),
              "{\n  \"token\": \"tok-ada-1\",\n  \"name\": \"Ada\",\n  \"email\": \"ada@example.com\"\n}");
    EXPECT_EQ(session::load(*state), ada());

    // A second state has nothing in memory, so its answer must come from the file; the load above
    // could have been answered from what store had just kept.
    auto next_run = new_run();
    EXPECT_EQ(session::load(*next_run), ada());
    // Neither count can be negative, so a sum of zero proves that an isolated run neither read nor
    // wrote the credential store.
    EXPECT_EQ(credentials_->reads() + credentials_->writes(), 0);
}

// The file already exists with mode 0644 when the store runs. Writing into it in place would keep
// that mode, so the result has to carry 0600 whatever stood there before.
TEST_F(SessionStore, narrows_a_session_file_that_others_could_read) {
    isolate();
    hubtest::write_file(session_file(), R"({"token":"old"})");
    ::chmod(session_file().c_str(), 0644);
    auto state = new_run();
    ASSERT_TRUE(session::store(*state, ada()));
    EXPECT_EQ(mode_of(session_file()), 0600);
}

// Opening the path for writing would follow the link and overwrite the file it points to. The link
// itself has to give way to a regular file, with the other file's text unchanged.
TEST_F(SessionStore, replaces_a_link_instead_of_writing_through_it) {
    isolate();
    const auto elsewhere = dir_ / "elsewhere.txt";
    hubtest::write_file(elsewhere, "not yours");
    std::filesystem::create_symlink(elsewhere, session_file());
    auto state = new_run();
    ASSERT_TRUE(session::store(*state, ada()));
    EXPECT_EQ(hubtest::read_file(elsewhere), "not yours");
    EXPECT_FALSE(std::filesystem::is_symlink(session_file()));
    EXPECT_EQ(mode_of(session_file()), 0600);
}

TEST_F(SessionStore, a_session_file_that_cannot_be_written_fails_the_store) {
    isolate();
    // The product folder cannot be made: a file stands where it would be.
    env_.set("PLOTWRIGHT_HOME", (dir_ / "a-file" / "home").string());
    // A regular file in the middle of the path makes creating the folder fail for every user, root
    // included, which taking away permissions would not achieve.
    hubtest::write_file(dir_ / "a-file", "x");
    auto state = new_run();
    const auto stored = session::store(*state, ada());
    ASSERT_FALSE(stored);
    // Only the beginning is compared, because the reason after the colon is left to the system.
    // The path must be named in full so that the user can find the obstacle.
    EXPECT_THAT(stored.error(), testing::StartsWith("failed to create " + (dir_ / "a-file" / "home").string() + ": "));
    EXPECT_THAT(stored.error(), Not(HasSubstr("tok-ada-1")));
    // A failed store must leave no trace in memory: neither the session nor the positive verdict
    // that a successful store sets. Otherwise this run would look signed in until it ended.
    EXPECT_EQ(session::load(*state), std::nullopt);
    EXPECT_EQ(session::cached_verdict(*state), std::nullopt);
}

TEST_F(SessionStore, a_session_file_that_cannot_be_read_is_named_and_read_again_once_gone) {
    isolate();
    // One guard spans the whole loop, so all shapes share the 60 seconds rather than getting that
    // long each.
    const hubtest::HangGuard guard(std::chrono::seconds(60), "the session file");
    std::filesystem::create_directories(session_file().parent_path());
    for (const auto& shape : hubtest::kUnreadableShapes) {
        SCOPED_TRACE(shape.name);
        shape.make(session_file());
        {
            // The capture and the run that failed both end with this block, before the shape is
            // cleared away and an ordinary file takes its place.
            const hubtest::StderrCapture log;
            auto state = new_run();
            EXPECT_EQ(session::load(*state), std::nullopt);
            EXPECT_THAT(log.text(), HasSubstr("could not read " + session_file().string() + ": "));
        }
        hubtest::remove_shape(session_file());
        hubtest::write_file(session_file(), R"({"token": "tok-ada-1", "name": "Ada", "email": "ada@example.com"})");
        // A new state is used so that the answer comes from the file as it is now, not from the
        // empty result the earlier run arrived at.
        auto state = new_run();
        EXPECT_EQ(session::load(*state), ada());
        // The next shape is made at the same path, which therefore has to be free again.
        std::filesystem::remove(session_file());
    }
}

// ---------------------------------------------------------------- isolated runs

TEST_F(SessionStore, an_isolated_run_may_be_handed_its_session) {
    // For the two variables, no value means unset, which differs from set but empty.
    struct Case {
        std::optional<std::string> token, email;
        std::optional<Session> expected;  // with a session file holding Ada
    };
    // The token is trimmed, and a blank one counts as unset, which leaves Ada from the file. An
    // email alone changes nothing. Next to a usable token the email is taken as it is: empty stays
    // an empty string, and unset stays absent.
    const Case cases[] = {
        {"  tok-env  ", "e@x", Session{"tok-env", std::nullopt, "e@x"}},
        {"tok-env", "", Session{"tok-env", std::nullopt, ""}},
        {"tok-env", std::nullopt, Session{"tok-env", std::nullopt, std::nullopt}},
        {" \t ", "e@x", ada()},
        {std::nullopt, "e@x", ada()},
    };
    for (const auto& c : cases) {
        // Each row gets its own home and its own environment. The environment is declared second
        // and so is undone first, before the folder it points to goes away.
        hubtest::TempDir fresh;
        hubtest::ScopedEnv env;
        env.set("PLOTWRIGHT_EVAL", "1").set("PLOTWRIGHT_HOME", fresh.path().string());
        for (const auto& [name, value] : {std::pair{"PLOTWRIGHT_SESSION_TOKEN", c.token},
                                          std::pair{"PLOTWRIGHT_SESSION_EMAIL", c.email}}) {
            // Leaving the variable untouched would not be enough, since a value inherited from the
            // shell that runs the tests would then decide the row.
            if (value) env.set(name, *value); else env.unset(name);
        }
        hubtest::write_file(fresh / "session.json", core::to_compact_json(session::session_to_json(ada())));
        auto state = new_run();
        EXPECT_EQ(session::load(*state), c.expected) << c.token.value_or("(unset)");
        // Nothing is moved anywhere for a session from the environment.
        EXPECT_TRUE(std::filesystem::exists(fresh / "session.json"));
        EXPECT_EQ(credentials_->writes(), 0);
    }
}

// ---------------------------------------------------------------- choosing the store

TEST_F(SessionStore, the_environment_chooses_the_store_exactly) {
    // The first member is the setting, the next two describe the run, and the last says whether
    // the credential store is to be used.
    struct Case {
        std::optional<std::string> value;
        bool store_answers;
        bool isolated;
        bool expected;
    };
    // After trimming, the exact words file and keychain decide alone, keychain even when no store
    // answers. Anything else follows the default: use the store only if it answers and the run is
    // not isolated. So File with an answering store gives true, and KEYCHAIN in an isolated run
    // gives false.
    const Case cases[] = {
        {" file ", true, false, false},
        {"file", true, false, false},
        {"keychain", false, true, true},
        {" keychain\n", true, true, true},
        {"File", true, false, true},    // not the word: the default rule decides
        {"KEYCHAIN", true, true, false},
        {"other", false, false, false},
        {std::nullopt, true, false, true},
        {std::nullopt, true, true, false},
        {std::nullopt, false, false, false},
    };
    for (const auto& c : cases) {
        hubtest::ScopedEnv env;
        if (c.value) env.set("PLOTWRIGHT_SESSION_STORE", *c.value);
        if (c.isolated) env.set("PLOTWRIGHT_EVAL", "1").set("PLOTWRIGHT_HOME", home().string());
        session::SessionOptions options;
        // The store is made per row, since marking it unavailable would otherwise carry over into
        // the rows that follow.
        auto store = std::make_shared<platform::MemoryCredentialStore>();
        if (!c.store_answers) store->set_unavailable("no session bus");
        options.credentials = store;
        session::SessionState state(options);
        EXPECT_EQ(session::use_keychain(state), c.expected) << c.value.value_or("(unset)") << " " << c.isolated;
    }
}

// ---------------------------------------------------------------- credential-store mode

TEST_F(SessionStore, keeps_the_session_in_the_credential_store_when_one_answers) {
    // An outdated file is put in place first, because storing into the credential store also has
    // to remove it. Left behind, it could bring the old token back on a later fallback to the
    // file.
    hubtest::write_file(session_file(), R"({"token":"stale"})");
    auto state = new_run();
    ASSERT_TRUE(session::store(*state, ada()));
    // The item is compact JSON on one line, unlike the indented text of the session file.
    EXPECT_EQ(stored_item(), R"({"token":"tok-ada-1","name":"Ada","email":"ada@example.com"})");
    EXPECT_FALSE(std::filesystem::exists(session_file()));
    EXPECT_EQ(session::status(*state)["degraded"], false);

    auto next_run = new_run();
    EXPECT_EQ(session::load(*next_run), ada());
}

TEST_F(SessionStore, moves_an_older_session_into_the_credential_store) {
    // The expected session must come back from load and must also be what the credential store
    // holds afterwards.
    struct Case {
        bool in_file;
        bool in_webview;
        Session expected;
    };
    const Case cases[] = {
        {true, false, ada()},
        {false, true, Session{"tok-grace", "Grace", "grace@example.com"}},
        {true, true, ada()},  // the session file comes first
    };
    for (const auto& c : cases) {
        // The rows share one home, so whatever the previous row left in either place has to go
        // before this row lays out its own files.
        std::filesystem::remove_all(product_dir());
        std::filesystem::remove_all(webview_store().parent_path());
        if (c.in_file) hubtest::write_file(session_file(), core::to_pretty_json(session::session_to_json(ada())));
        // The blanks around the token must be gone from the expected session. That trimming
        // belongs to the adoption from the front end, since parse_session would have kept them.
        if (c.in_webview) hubtest::write_file(webview_store(), webview_store_with("  tok-grace  "));
        // A fresh, empty store has to be in place before the run is created. With the previous
        // row's item still there, load would find a session at once and nothing would be moved.
        credentials_ = std::make_shared<platform::MemoryCredentialStore>();

        auto state = new_run();
        EXPECT_EQ(session::load(*state), c.expected);
        // A missing item is turned into an empty text, so the row ends in a failed comparison and
        // not in access to an empty optional.
        EXPECT_EQ(session::parse_session(stored_item().value_or("")), c.expected);
        EXPECT_FALSE(std::filesystem::exists(session_file()));
    }
}

TEST_F(SessionStore, retries_a_failing_credential_store_once_then_falls_back_to_the_file) {
    struct Case {
        int failing_writes;
        bool in_store;
        bool degraded;
        std::string log;
    };
    // With one failing write the second attempt lands in the store, and the log mentions the first
    // error. With two, both attempts are used up, the session goes to the file and the status
    // turns degraded.
    const Case cases[] = {
        {1, true, false, "[session] credential store write succeeded on retry (first: "
                         "failed to write to the OS credential store: keyring locked)\n"},
        {2, false, true, "[session] no usable credential store on linux, storing the session in a file instead: "
                         "failed to write to the OS credential store: keyring locked\n"},
    };
    for (const auto& c : cases) {
        credentials_ = std::make_shared<platform::MemoryCredentialStore>();
        credentials_->fail_writes(c.failing_writes, "keyring locked");
        std::filesystem::remove_all(product_dir());
        auto state = new_run();
        // Capturing starts after the run is created, so the comparison covers only what store
        // prints and can demand the exact text.
        testing::internal::CaptureStderr();
        const auto stored = session::store(*state, ada());
        // Fetching the text also ends the capture, so it is done before the assertion that may
        // return; a capture left open would swallow the output of later tests.
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(stored) << stored.error();
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(stored_item().has_value(), c.in_store);
        // The session must be in exactly one of the two places, never in both and never in
        // neither.
        EXPECT_EQ(std::filesystem::exists(session_file()), !c.in_store);
        if (!c.in_store) {
            EXPECT_EQ(mode_of(session_file()), 0600);
        }
        EXPECT_EQ(session::status(*state)["degraded"], c.degraded);
        EXPECT_EQ(session::load(*state), ada());
    }
}

TEST_F(SessionStore, a_credential_store_that_does_not_answer_gives_way_to_the_file) {
    hubtest::write_file(session_file(), core::to_pretty_json(session::session_to_json(ada())));
    // Store and file hold different tokens, so the loaded session tells which of them was used.
    credentials_->put(sessiontest::kService, sessiontest::kAccount, R"({"token":"in-the-store"})");
    credentials_->hold_reads();
    // The limit of 200 ms is what the expected message below prints as 0.2s; the two have to be
    // changed together.
    auto state = new_run(200ms);

    testing::internal::CaptureStderr();
    const auto started = std::chrono::steady_clock::now();
    const auto loaded = session::load(*state);
    const auto waited = std::chrono::steady_clock::now() - started;
    const std::string log = testing::internal::GetCapturedStderr();
    // The held read is let go before anything is checked, so that it does not stay blocked when an
    // expectation fails.
    credentials_->release_reads();

    EXPECT_EQ(loaded, ada());
    // Ten times the configured limit leaves room for a slow machine, yet still shows that load
    // gave up and did not wait for the store.
    EXPECT_LT(waited, 2s);
    EXPECT_EQ(log,
              "[session] the OS credential store did not answer within 0.2s — it is probably waiting for the user "
              "to allow access. Falling back to the session file.\n");
    EXPECT_EQ(session::status(*state)["degraded"], true);
    // Nothing is moved while the store is not answering.
    EXPECT_TRUE(std::filesystem::exists(session_file()));
    EXPECT_EQ(credentials_->writes(), 0);
}

TEST_F(SessionStore, a_failing_credential_store_read_falls_back_to_the_file_or_the_front_end) {
    credentials_->fail_reads("the keyring is locked");
    // No session file exists here, so the fallback has to pass the missing file and go on to the
    // front end's store.
    hubtest::write_file(webview_store(), webview_store_with("tok-grace"));
    auto state = new_run();
    testing::internal::CaptureStderr();
    const auto loaded = session::load(*state);
    const std::string log = testing::internal::GetCapturedStderr();
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // commas inside would split the macro's arguments.
    EXPECT_EQ(loaded, (Session{"tok-grace", "Grace", "grace@example.com"}));
    EXPECT_EQ(log, "[session] could not read the OS credential store: the keyring is locked\n");
    // Adopted into the file that stands in for the store.
    EXPECT_EQ(session::parse_session(hubtest::read_file(session_file())), loaded);
    EXPECT_EQ(mode_of(session_file()), 0600);
    EXPECT_EQ(session::status(*state)["degraded"], true);
}

TEST_F(SessionStore, first_loads_at_the_same_time_look_once) {
    credentials_->put(sessiontest::kService, sessiontest::kAccount, R"({"token":"t-shared"})");
    // Holding the reads keeps the first look unfinished while the other callers arrive, which is
    // the only time at which a second look could start.
    credentials_->hold_reads();
    auto state = new_run();
    std::vector<std::thread> callers;
    // The vector has its full size before any thread starts, so its elements never move. Each
    // thread writes only its own slot, and the slots are read after the joins, so no lock is
    // needed.
    std::vector<std::optional<Session>> answers(4);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        // The index is captured by value, because the loop changes its variable while the threads
        // are already running.
        callers.emplace_back([&, i] { answers[i] = session::load(*state); });
    }
    // The pause gives the threads time to reach load. One that comes later is answered from
    // memory, so bad timing weakens the test but does not make it fail.
    std::this_thread::sleep_for(50ms);
    credentials_->release_reads();
    for (auto& caller : callers) caller.join();
    for (const auto& answer : answers) EXPECT_EQ(answer, (Session{"t-shared", std::nullopt, std::nullopt}));
    EXPECT_EQ(credentials_->reads(), 1);
}

// ---------------------------------------------------------------- file mode

TEST_F(SessionStore, without_a_credential_store_the_file_is_used_and_status_says_so) {
    credentials_->set_unavailable("no session bus (DBUS_SESSION_BUS_ADDRESS is not set)");
    auto state = new_run();
    EXPECT_FALSE(session::use_keychain(*state));
    // The status is degraded even before anything is stored, because it reflects where a session
    // would go and not only where one is.
    EXPECT_EQ(session::status(*state)["degraded"], true);
    ASSERT_TRUE(session::store(*state, ada()));
    EXPECT_EQ(mode_of(session_file()), 0600);
    EXPECT_EQ(mode_of(product_dir()), 0700);
    // An unavailable store is recognised without trying to read it.
    EXPECT_EQ(credentials_->reads(), 0);

    auto next_run = new_run();
    EXPECT_EQ(session::load(*next_run), ada());
}

TEST_F(SessionStore, file_mode_adopts_the_credential_store_session_once) {
    env_.set("PLOTWRIGHT_SESSION_STORE", "file");
    credentials_->put(sessiontest::kService, sessiontest::kAccount, R"({"token":"tok-kept","name":"Kay"})");

    auto first = new_run();
    EXPECT_EQ(session::load(*first), (Session{"tok-kept", "Kay", std::nullopt}));
    // The marker is separate from the session file, so it is still there when the file has been
    // removed and the next run must know that the move was already made.
    EXPECT_EQ(hubtest::read_file(marker()), "1\n");
    // The second load in this comparison is answered from memory, as the count of one read below
    // confirms.
    EXPECT_EQ(session::parse_session(hubtest::read_file(session_file())), session::load(*first));
    // The item is moved, not copied: a copy left in the credential store would outlast a later
    // sign-out in file mode.
    EXPECT_EQ(stored_item(), std::nullopt);
    EXPECT_EQ(credentials_->reads(), 1);

    // Later runs never ask the credential store again, even when the
    // session file is gone and the store has something.
    std::filesystem::remove(session_file());
    // A new item is planted so that a run which asked the store again would come back with
    // tok-later and not with nothing.
    credentials_->put(sessiontest::kService, sessiontest::kAccount, R"({"token":"tok-later"})");
    auto second = new_run();
    EXPECT_EQ(session::load(*second), std::nullopt);
    EXPECT_EQ(credentials_->reads(), 1);
}

TEST_F(SessionStore, adopts_the_front_ends_sign_in_into_the_file) {
    isolate();
    hubtest::write_file(webview_store(), webview_store_with("  tok-grace  "));
    auto state = new_run();
    // The expected token has no blanks, and the same trimmed form must be in the file, since later
    // runs read it from there.
    const Session grace{"tok-grace", "Grace", "grace@example.com"};
    EXPECT_EQ(session::load(*state), grace);
    EXPECT_EQ(session::parse_session(hubtest::read_file(session_file())), grace);
    EXPECT_EQ(mode_of(session_file()), 0600);
    // Isolated runs never look at the machine's credential store.
    EXPECT_EQ(credentials_->reads(), 0);
}

TEST_F(SessionStore, ignores_a_front_end_store_without_a_usable_token) {
    isolate();
    // The texts cover a blank token, one of the wrong type, a missing one, a file that is not JSON
    // and an empty file. All must count as no sign-in, without an error and without a session file
    // being written.
    const char* stores[] = {R"({"pw_token": "   "})", R"({"pw_token": 12})", R"({"other": 1})", "not json", ""};
    for (const char* text : stores) {
        hubtest::write_file(webview_store(), text);
        auto state = new_run();
        EXPECT_EQ(session::load(*state), std::nullopt) << text;
        EXPECT_FALSE(std::filesystem::exists(session_file())) << text;
    }
}

// ---------------------------------------------------------------- signing out

TEST_F(SessionStore, signing_out_sticks_across_runs) {
    struct Case {
        const char* name;
        bool isolated;
    };
    // The order of the rows matters: nothing in the loop undoes isolate, so the row that needs the
    // credential store has to run before it.
    for (const Case c : {Case{"credential store", false}, Case{"session file", true}}) {
        SCOPED_TRACE(c.name);
        if (c.isolated) isolate();
        // The file is written again for each row because signing out in the row before took the
        // token out of it.
        hubtest::write_file(webview_store(), webview_store_with("tok-grace"));
        auto state = new_run();
        int forgotten = 0;
        state->on_clear([&] { ++forgotten; });
        // Loading first adopts the front end's token into the store or the file, so that signing
        // out has that copy to remove as well as the original.
        ASSERT_TRUE(session::load(*state));

        session::clear(*state);

        // Directly after signing out, load must answer with nothing and must not go looking for a
        // session to adopt again.
        EXPECT_EQ(session::load(*state), std::nullopt);
        EXPECT_EQ(forgotten, 1);
        EXPECT_EQ(stored_item(), std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(session_file()));
        // The front end's copy of the token goes too; the rest of its store stays.
        const auto web = core::parse_json(hubtest::read_file(webview_store()));
        ASSERT_TRUE(web);
        // Both the token and the user record are gone, while the unrelated theme setting has
        // survived the rewrite.
        EXPECT_EQ(core::to_compact_json(*web), R"({"theme":"dark"})");
        EXPECT_EQ(mode_of(webview_store()), 0600);

        // This is where a token left with the front end would show: a new run would adopt it and
        // sign the user in again.
        auto next_run = new_run();
        EXPECT_EQ(session::load(*next_run), std::nullopt);
        EXPECT_EQ(session::status(*next_run)["signedIn"], false);
    }
}

TEST_F(SessionStore, signing_out_in_an_isolated_run_leaves_the_credential_store_alone) {
    isolate();
    // The item stands for a session that this run did not create. An isolated run works on its own
    // file, so neither its store nor its clear may touch it.
    credentials_->put(sessiontest::kService, sessiontest::kAccount, R"({"token":"not-ours"})");
    auto state = new_run();
    ASSERT_TRUE(session::store(*state, ada()));
    session::clear(*state);
    EXPECT_EQ(stored_item(), R"({"token":"not-ours"})");
    EXPECT_FALSE(std::filesystem::exists(session_file()));
}

// ---------------------------------------------------------------- status and verdict

TEST_F(SessionStore, status_reports_the_signed_in_user) {
    isolate();
    auto state = new_run();
    // Signed out or not, the status lists every member and writes null for what is unknown, unlike
    // the stored form, which leaves absent members out.
    EXPECT_EQ(core::to_compact_json(session::hub_session_status(*state)),
              R"({"signedIn":false,"name":null,"email":null,"degraded":false,"devAuthBypass":false})");
    EXPECT_EQ(session::hub_session_token(*state), std::nullopt);

    ASSERT_TRUE(session::store(*state, Session{"t", std::nullopt, "e@x"}));
    EXPECT_EQ(core::to_compact_json(session::hub_session_status(*state)),
              R"({"signedIn":true,"name":null,"email":"e@x","degraded":true,"devAuthBypass":false})");
    EXPECT_EQ(session::hub_session_token(*state), "t");
}

TEST_F(SessionStore, a_verdict_counts_for_300_seconds) {
    isolate();
    // The clock is moved by hand: the state calls the lambda, which reads this variable, so adding
    // seconds ages a verdict without any waiting.
    auto now = std::chrono::steady_clock::time_point() + 1000s;
    session::SessionOptions options;
    options.now = [&] { return now; };
    session::SessionState state(options);

    EXPECT_EQ(session::cached_verdict(state), std::nullopt);
    session::set_hub_authenticated(state, true);
    // At 299 seconds the verdict still counts and at exactly 300 it no longer does, so the age has
    // to stay below the limit.
    now += 299s;
    EXPECT_EQ(session::cached_verdict(state), true);
    now += 1s;
    EXPECT_EQ(session::cached_verdict(state), std::nullopt);

    // Signing out records a negative verdict instead of erasing the old one; false and no value
    // are different answers here. Storing a session then records a positive one, whose 300 seconds
    // start anew.
    session::clear(state);
    EXPECT_EQ(session::cached_verdict(state), false);
    ASSERT_TRUE(session::store(state, ada()));
    EXPECT_EQ(session::cached_verdict(state), true);
    now += 300s;
    EXPECT_EQ(session::cached_verdict(state), std::nullopt);
}

TEST_F(SessionStore, the_token_never_reaches_the_log) {
    // Two failures use up both attempts of one write, which forces the fallback and with it a log
    // line that could have carried the token.
    credentials_->fail_writes(2, "keyring locked");
    hubtest::write_file(webview_store(), webview_store_with("tok-secret-42"));
    testing::internal::CaptureStderr();
    auto state = new_run();
    (void)session::load(*state);
    (void)session::store(*state, Session{"tok-secret-43", std::nullopt, std::nullopt});
    session::clear(*state);
    const std::string log = testing::internal::GetCapturedStderr();
    // Without this check the next one would also pass on an empty log and prove nothing.
    EXPECT_THAT(log, HasSubstr("[session]"));
    EXPECT_THAT(log, Not(HasSubstr("tok-secret")));
}

// ---------------------------------------------------------------- addressing items

TEST_F(SessionStore, credential_items_belong_to_the_application) {
    auto state = new_run();
    const auto entry = session::entry_for(*state, "connectors");
    ASSERT_TRUE(entry);
    ASSERT_TRUE(entry->write("s3cret"));
    // Looking into the store directly fixes the address: the application's identifier is the
    // service and the given name is the account.
    EXPECT_EQ(credentials_->peek("com.quenda.app", "connectors"), "s3cret");
    // The defaults are chosen so that an error fails either check. The first removal must report
    // true, and the second must report false, as removing a missing item is not an error.
    EXPECT_EQ(entry->remove().value_or(false), true);
    EXPECT_EQ(entry->remove().value_or(true), false);

    EXPECT_EQ(session::entry_for(*state, "").error(), "could not address the credential: the account name is empty");
    credentials_->set_unavailable("no session bus");
    EXPECT_EQ(session::entry_for(*state, "connectors").error(), "no OS credential store: no session bus");
    // A state built without options has no store at all, yet it must give an error of the same
    // form as a store that is unavailable.
    session::SessionState without_store;
    EXPECT_THAT(session::entry_for(without_store, "connectors").error(),
                testing::StartsWith("no OS credential store: "));
}

// What the sign-in gate may answer without the blocking pool: only what
// ensure_authenticated would answer from memory, never a look in the stores.
TEST_F(SessionStore, a_known_authentication_comes_from_memory_only) {
    isolate();
    auto now = std::chrono::steady_clock::time_point() + 1000s;
    session::SessionOptions options;
    options.now = [&] { return now; };
    session::SessionState state(options);
    // The helper reduces an answer to its verdict and checks on the way that no answer from memory
    // carries a detail text.
    auto known = [&state]() -> std::optional<session::TokenVerdict> {
        auto check = session::known_authentication(state);
        if (!check) return std::nullopt;
        EXPECT_EQ(check->detail, "");
        return check->verdict;
    };

    // A verdict alone is not enough: as long as the session has not been loaded, nobody knows
    // whether there is a token for it to apply to.
    session::set_hub_authenticated(state, true);
    EXPECT_EQ(known(), std::nullopt);  // not loaded: the stores were never looked in
    EXPECT_EQ(session::load(state), std::nullopt);
    // Once load has found nothing, the missing session decides, even though the positive verdict
    // set above is still fresh.
    EXPECT_EQ(known(), session::TokenVerdict::no_session);

    ASSERT_TRUE(session::store(state, ada()));
    EXPECT_EQ(known(), session::TokenVerdict::accepted);
    session::set_hub_authenticated(state, false);
    EXPECT_EQ(known(), session::TokenVerdict::rejected);
    now += 300s;
    EXPECT_EQ(known(), std::nullopt);  // the verdict is too old: the service is asked
}

}  // namespace
