/*
 * Turns the edits of the settings page into changes of the stored connectors and their secrets. A
 * save passes through read_form, check_form and the policy's refusal before save_stored touches
 * anything; removal and preference edits go through change_store. Store writes run on the blocking
 * pool while the coroutine holds state.store_lock, which is let go before the client is dropped
 * and state_dto builds the answer. Secrets are kept apart from the store under the same connector
 * id, and an edit that touches both writes the store first.
 */
#include "connectors/editing.h"

#include "connectors/connectors_state.h"
#include "connectors/live.h"
#include "connectors/oauth/url_rules.h"
#include "connectors/policy.h"
#include "connectors/resolve.h"
#include "connectors/secrets.h"
#include "connectors/settings_state.h"
#include "core/json.h"
#include "crypto/crypto.h"
#include "runtime/mutex.h"
#include "runtime/runtime.h"

#include <algorithm>
#include <utility>

namespace connectors {

namespace {

// The editor form as read from its JSON. The command layer has checked its
// shape already; a direct caller gets the same reading with plain messages.
struct SaveForm {
    // save_stored takes over only an id with the user prefix; with none, or another, it makes a
    // new one.
    std::optional<std::string> id;
    std::string name;
    Kind kind = Kind::http;
    std::optional<std::string> command;
    std::vector<std::string> args;
    // In the order sent.
    std::vector<std::pair<std::string, std::string>> env;
    std::optional<std::string> url;
    AuthKind auth = AuthKind::none;
    std::optional<std::string> header_name;
    // Blank or missing does not clear a stored value: merge_secret keeps the old one while auth is
    // header.
    std::optional<std::string> header_value;
    std::optional<std::string> oauth_client_id;
};

// Fails on the first member that does not fit, so no half-read form gets out. "args" and "env" may
// be missing or null and then stay empty. Nothing is trimmed here, and whether the form has the
// URL or command its kind needs is left to check_form.
core::Result<SaveForm> read_form(const core::Json& input) {
    if (!input.is_object()) return core::fail(kFormNotObjectText, core::json_type_name(input));
    SaveForm form;
    form.id = TRY(core::json_optional_string(input, "id"));
    form.name = TRY(core::json_string(input, "name"));
    const std::string kind = TRY(core::json_string(input, "kind"));
    const auto parsed_kind = parse_kind(kind);
    if (!parsed_kind) return core::fail(kKindInvalidText, kind);
    form.kind = *parsed_kind;
    form.command = TRY(core::json_optional_string(input, "command"));
    if (const auto* args = core::json_member(&input, "args"); args && !args->is_null()) {
        if (!args->is_array()) return core::fail(kFieldTypeText, "args", "an array of strings");
        for (const auto& item : *args) {
            // One item of another type refuses the whole form: an argument dropped in silence
            // would start a different command from the one sent.
            if (!item.is_string()) return core::fail(kFieldTypeText, "args", "an array of strings");
            form.args.push_back(item.get<std::string>());
        }
    }
    if (const auto* env = core::json_member(&input, "env"); env && !env->is_null()) {
        if (!env->is_object()) return core::fail(kFieldTypeText, "env", "an object of strings");
        for (const auto& [key, value] : env->items()) {
            if (!value.is_string()) return core::fail(kFieldTypeText, "env", "an object of strings");
            form.env.emplace_back(key, value.get<std::string>());
        }
    }
    form.url = TRY(core::json_optional_string(input, "url"));
    if (const auto auth = TRY(core::json_optional_string(input, "auth"))) {
        const auto parsed_auth = parse_auth(*auth);
        if (!parsed_auth) return core::fail(kAuthInvalidText, *auth);
        form.auth = *parsed_auth;
    }
    form.header_name = TRY(core::json_optional_string(input, "header_name"));
    form.header_value = TRY(core::json_optional_string(input, "header_value"));
    form.oauth_client_id = TRY(core::json_optional_string(input, "oauth_client_id"));
    return form;
}

// The form's own checks: the name, the URL or the command of its kind.
core::Status check_form(SaveForm& form) {
    // Cleaned in place, because the policy check and save_stored go on to use this same form and
    // must see the values that were checked here.
    form.name = trimmed(form.name);
    if (form.name.empty()) return core::fail(std::string(kNameMissingText));
    form.url = clean(form.url);
    form.command = clean(form.command);
    // A stdio form is done once it has a command. Its URL is not validated, since connector_from
    // keeps no URL for this kind.
    if (form.kind == Kind::stdio) {
        if (!form.command) return core::fail(std::string(kCommandMissingText));
        return {};
    }
    if (!form.url) return core::fail(std::string(kUrlMissingText));
    const auto parsed = oauth::parse_url(*form.url);
    if (!parsed.ok()) return core::fail(std::string(kUrlInvalidText));
    const auto& scheme = parsed.value().scheme;
    if (scheme != "http" && scheme != "https") return core::fail(std::string(kUrlSchemeText));
    // A header value is sent with every request: only to an address both
    // URL readers take to the same host, and over plain HTTP only to this
    // computer, never across a network in the clear.
    if (form.auth == AuthKind::header) {
        const auto checked = oauth::check_address(*form.url, oauth::Carries::secret);
        if (!checked.url) {
            // A header value that would cross the network in the clear gets the text asking for
            // https; every other refusal counts as an invalid URL.
            return core::fail(std::string(checked.refusal == oauth::AddressRefusal::in_clear ? kUrlSchemeText
                                                                                            : kUrlInvalidText));
        }
    }
    return {};
}

// Trimmed names, each once, in byte order. Keys " B ", "A", "B" and "" give A and B.
std::vector<std::string> env_keys_of(const SaveForm& form) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : form.env) {
        auto name = trimmed(key);
        if (!name.empty() && std::find(keys.begin(), keys.end(), name) == keys.end()) keys.push_back(std::move(name));
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Builds the record anew, without prefs or imported_from, which save_stored has to carry over.
// Fields of the other kind are left out, so a connector switched from http to stdio keeps no old
// URL. Of the variables only the names go in here; their values belong to the secret.
StoredConnector connector_from(const SaveForm& form, std::string id, std::vector<std::string> env_keys) {
    StoredConnector connector;
    connector.id = std::move(id);
    connector.name = form.name;
    connector.kind = form.kind;
    if (form.kind == Kind::http) {
        connector.url = form.url;
        connector.auth = form.auth;
    } else {
        connector.command = form.command;
        connector.args = form.args;
        connector.auth = AuthKind::none;
    }
    connector.env_keys = std::move(env_keys);
    connector.header_name = clean(form.header_name);
    connector.oauth_client_id = clean(form.oauth_client_id);
    return connector;
}

// The secret after a save: a new header value or the stored one (none
// unless the connector authenticates with a header), the listed variables
// with their new or stored values, the tokens as they were.
void merge_secret(Secret& secret, const SaveForm& form, const std::vector<std::string>& env_keys) {
    // A blank header value keeps the stored one, so saving without retyping it loses nothing. The
    // reset on auth comes afterwards and wins: a value sent along with auth none is discarded.
    if (form.header_value) {
        auto value = trimmed(*form.header_value);
        if (!value.empty()) secret.header_value = std::move(value);
    }
    if (form.auth != AuthKind::header) secret.header_value.reset();

    std::map<std::string, std::string> sent;
    for (const auto& [key, value] : form.env) {
        // An empty value counts as not sent. Keys are trimmed exactly as in env_keys_of, or the
        // lookup below would miss them; if two keys trim to the same name, the later non-empty
        // value wins.
        if (!value.empty()) sent[trimmed(key)] = value;
    }
    std::map<std::string, std::string> env;
    // Going by env_keys alone drops the variables taken out of the form. With A=1 and B=2 stored,
    // A sent empty and C=3 sent, the result is A=1 and C=3. A new variable sent empty is kept with
    // an empty value.
    for (const auto& key : env_keys) {
        if (const auto it = sent.find(key); it != sent.end()) {
            env[key] = it->second;
        } else if (const auto old = secret.env.find(key); old != secret.env.end()) {
            env[key] = old->second;
        } else {
            env[key] = "";
        }
    }
    secret.env = std::move(env);
}

bool org_required(const Store& store, std::string_view id) {
    if (!store.policy) return false;
    for (const auto& org : store.policy->connectors) {
        // org_id brings the policy's own id into the form `id` has; the raw ids are not
        // comparable.
        if (org_id(org.id) == id) return org.required;
    }
    return false;
}

// The checked form kept, on the blocking pool under the store lock: the
// connector replaced or appended, the store written, then its secret
// merged. The connector's id, or the store's write error.
core::Result<std::string> save_stored(const SaveForm& form) {
    // Settled before the change runs, since the record and the secret must be filed under one id.
    // A user id the store does not hold is kept, and the connector is appended under it.
    const std::string id = form.id && form.id->starts_with(kUserIdPrefix) ? *form.id : new_user_id();
    const std::vector<std::string> env_keys = env_keys_of(form);
    TRY(change_stored([&](Store& store) -> core::Result<bool> {
        StoredConnector connector = connector_from(form, id, env_keys);
        if (StoredConnector* found = find_user(store, id)) {
            // The form carries neither of these, so they are taken from the old record before it
            // is overwritten; without this a mere rename would reset the user's tool switches.
            connector.prefs = found->prefs;
            connector.imported_from = found->imported_from;
            *found = std::move(connector);
        } else {
            store.connectors.push_back(std::move(connector));
        }
        return true;
    }));
    // Reached only once the change has gone through: on an error TRY returns first, and the old
    // secret still fits the old record.
    secrets::update(id, [&form, &env_keys](Secret& secret) { merge_secret(secret, form, env_keys); });
    return id;
}

core::Result<bool> change_prefs(Store& store, const std::string& id, const std::function<void(Prefs&)>& change) {
    if (StoredConnector* found = find_user(store, id)) {
        change(found->prefs);
    } else if (id.starts_with(kOrgIdPrefix)) {
        const bool required = org_required(store, id);
        // An existing entry is left as it is by try_emplace; only a new one starts from
        // `required`.
        auto entry = store.org_prefs.try_emplace(id, Prefs{required, {}, {}}).first;
        change(entry->second);
        // Set after the change so that it has the last word: switching off a required connector
        // ends with enabled true, while changes to its tool lists stand.
        if (required) entry->second.enabled = true;
    } else {
        return core::fail(std::string(kNoSuchConnectorText));
    }
    return true;
}

// Only the OAuth part goes; the header value and the variables stay in the secret.
void forget_tokens(const std::string& id) {
    secrets::update(id, [](Secret& secret) { secret.oauth.reset(); });
}

}  // namespace

// The first ten digits all lie before the UUID's version digit, so each of them is random. A UUID
// starting 12345678-9abc gives the prefix and 123456789a.
std::string new_user_id() {
    std::string hex;
    for (const char c : crypto::uuid_v4()) {
        if (c != '-') hex.push_back(c);
    }
    return std::string(kUserIdPrefix) + hex.substr(0, 10);
}

runtime::Task<core::Result<core::Json>> connectors_save(ConnectorsState& state, core::Json input) {
    auto read = read_form(input);
    if (!read.ok()) co_return read.take_error();
    SaveForm form = std::move(read).value();
    auto checked = check_form(form);
    if (!checked.ok()) co_return checked.take_error();

    // Asked before the lock is taken and while the form is still whole; it is moved into the
    // blocking call below.
    const Policy in_force = co_await policy(state, true);
    if (auto refused = refusal(in_force, form.kind, form.url, form.command, form.args)) co_return core::fail(*refused);

    std::string id;
    {
        // Held across the blocking call, so another edit waiting for this lock cannot read the
        // store between this one's read and its write.
        auto store_guard = co_await state.store_lock.lock();
        auto save = [form = std::move(form)] { return save_stored(form); };
        auto saved = co_await runtime::run_blocking(std::move(save));
        if (!saved.ok()) co_return saved.take_error();
        id = std::move(saved).value();
    }

    // A refused or failed save has returned by now, leaving the client and the live state as they
    // were.
    co_await drop_client(state, id);
    co_await forget_live(state, id, false);
    auto answer = co_await state_dto(state, false);
    co_return answer;
}

runtime::Task<core::Result<core::Json>> connectors_remove(ConnectorsState& state, std::string id) {
    if (!id.starts_with(kUserIdPrefix)) co_return core::fail(std::string(kOrgManagedText));
    auto remove = [id](Store& store) -> core::Result<bool> {
        // An id that matches nothing is no error, so removing a connector twice answers the same
        // way.
        std::erase_if(store.connectors, [&id](const StoredConnector& c) { return c.id == id; });
        return true;
    };
    auto removed = co_await change_store(state, std::move(remove));
    if (!removed.ok()) co_return removed.take_error();
    // Comes after the store: if that write fails, the connector stays and still needs its secret.
    co_await runtime::run_blocking(secrets::remove, id);
    co_await drop_client(state, id);
    co_await forget_live(state, id, true);
    auto answer = co_await state_dto(state, false);
    co_return answer;
}

// Takes the change by value, because the coroutine may suspend at the lock and outlive a temporary
// it was called with.
runtime::Task<core::Status> change_store(ConnectorsState& state, std::function<core::Result<bool>(Store&)> change) {
    auto store_guard = co_await state.store_lock.lock();
    auto apply = [change = std::move(change)]() -> core::Status { return change_stored(change); };
    auto changed = co_await runtime::run_blocking(std::move(apply));
    co_return changed;
}

// Wraps the preference change as a store change; an id that change_prefs cannot place comes back
// as the error status.
runtime::Task<core::Status> update_prefs(ConnectorsState& state, std::string id, std::function<void(Prefs&)> change) {
    auto apply = [id = std::move(id), change = std::move(change)](Store& store) {
        return change_prefs(store, id, change);
    };
    auto changed = co_await change_store(state, std::move(apply));
    co_return changed;
}

runtime::Task<core::Result<core::Json>> connectors_set_enabled(ConnectorsState& state, std::string id, bool enabled) {
    std::function<void(Prefs&)> set = [enabled](Prefs& prefs) { prefs.enabled = enabled; };
    auto updated = co_await update_prefs(state, id, set);
    if (!updated.ok()) co_return updated.take_error();
    // Only switching off drops the client, and only after the preference change succeeded.
    if (!enabled) co_await drop_client(state, id);
    auto answer = co_await state_dto(state, false);
    co_return answer;
}

runtime::Task<core::Result<core::Json>> connectors_set_tool(ConnectorsState& state, std::string id, std::string tool,
                                                            std::optional<bool> enabled,
                                                            std::optional<bool> always_allow) {
    std::function<void(Prefs&)> set = [tool, enabled, always_allow](Prefs& prefs) {
        if (enabled) {
            // Erasing first keeps a tool in the list at most once: switching it off twice leaves
            // one entry, switching it on leaves none. An argument that was not given leaves its
            // list alone. The two lists run opposite ways, one naming what is off, the other what
            // is allowed.
            std::erase(prefs.disabled_tools, tool);
            if (!*enabled) prefs.disabled_tools.push_back(tool);
        }
        if (always_allow) {
            std::erase(prefs.always_allow, tool);
            if (*always_allow) prefs.always_allow.push_back(tool);
        }
    };
    auto updated = co_await update_prefs(state, id, set);
    if (!updated.ok()) co_return updated.take_error();
    auto answer = co_await state_dto(state, false);
    co_return answer;
}

runtime::Task<core::Result<core::Json>> connectors_sign_out(ConnectorsState& state, std::string id) {
    // Tokens live in the secret alone, so the store and its lock are not involved. The connector
    // itself stays in the list.
    co_await runtime::run_blocking(forget_tokens, id);
    co_await drop_client(state, id);
    auto answer = co_await state_dto(state, false);
    co_return answer;
}

}  // namespace connectors
