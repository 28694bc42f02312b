/*
 * Answers the commands of the built-in app and store plug-ins. A full name is split into plug-in
 * and command; the store plug-in then opens files under resource ids and runs later commands on
 * the store that an id names. An empty optional means the command is unknown, while a known
 * command that goes wrong gives a failure response. Open stores live in one map without a lock, so
 * calls must stay on one thread.
 */
#include "platform/plugins.h"

#include "core/json.h"

#include <fmt/format.h>

namespace platform::detail {
namespace {

constexpr std::string_view kStorePlugin = "store";

InvokeResponse failure(const core::Error& error) { return InvokeResponse::failure(error.message); }

// Passes a good value through and rewords a failed read as the common "invalid args" text, so
// callers need only test ok() and return the failure.
template <typename T>
core::Result<T> arg(core::Result<T> read, std::string_view name, std::string_view command) {
    if (!read.ok()) return core::Error{invalid_args(name, command, read.error())};
    return read;
}

}  // namespace

// Cuts at the first bar, so "plugin:store|a|b" gives the command "a|b", and a name without a bar
// gives an empty command. Both parts are views into name, which must outlive them.
std::optional<PluginCommand> split_plugin_command(std::string_view name) {
    if (!name.starts_with(kPluginPrefix)) return std::nullopt;
    const std::string_view rest = name.substr(kPluginPrefix.size());
    const auto bar = rest.find('|');
    if (bar == std::string_view::npos) return PluginCommand{rest, {}};
    return PluginCommand{rest.substr(0, bar), rest.substr(bar + 1)};
}

std::string invalid_args(std::string_view arg, std::string_view command, std::string_view why) {
    return fmt::format("invalid args `{}` for command `{}`: {}", arg, command, why);
}

std::optional<InvokeResponse> app_plugin(const AppIdentity& app, std::string_view command) {
    if (command == "name") return InvokeResponse::value(app.name);
    if (command == "version") return InvokeResponse::value(app.version);
    if (command == "identifier") return InvokeResponse::value(app.identifier);
    return std::nullopt;
}

std::optional<InvokeResponse> StorePlugin::handle(std::string_view command, const Json& args) {
    const std::string full_name = fmt::format("{}{}|{}", kPluginPrefix, kStorePlugin, command);
    if (command == "load") return load(args, full_name);
    if (command == "get_store") return get_store(args, full_name);
    // Each name here needs its own branch in on_store, except "reload", which is what remains at
    // the end there. A name added to this list alone would run a reload.
    static constexpr std::string_view kOnStore[] = {"get",    "set",  "has",   "delete", "keys",  "values",
                                                    "entries", "length", "clear", "reset", "save", "reload"};
    for (const auto name : kOnStore) {
        if (command == name) return on_store(command, args, full_name);
    }
    return std::nullopt;
}

// Opening the same file twice gives the same store, so two pages that share
// a file see each other's changes.
InvokeResponse StorePlugin::load(const Json& args, std::string_view full_name) {
    auto file = arg(core::json_string(args, "path"), "path", full_name);
    if (!file.ok()) return failure(file.take_error());
    auto auto_save = arg(core::json_optional_bool(args, "autoSave"), "autoSave", full_name);
    if (!auto_save.ok()) return failure(auto_save.take_error());
    Json defaults = Json::object();
    // A null "defaults" counts as absent; any other value must be an object.
    if (args.is_object() && args.contains("defaults") && !args["defaults"].is_null()) {
        auto read = arg(core::json_object(args, "defaults"), "defaults", full_name);
        if (!read.ok()) return failure(read.take_error());
        defaults = std::move(read).value();
    }

    auto path = KvStore::resolve(*file);
    if (!path.ok()) return failure(path.take_error());
    // Compares resolved paths, so a relative and an absolute name of one file find the same store.
    // The store keeps the defaults and autoSave of its first opening; those of a later call are
    // checked but not applied.
    for (const auto& [rid, open] : stores_) {
        if (open.store.path() == *path) return InvokeResponse::value(rid);
    }
    auto store = KvStore::load(*file, std::move(defaults));
    if (!store.ok()) return failure(store.take_error());
    // Taken after the file has loaded, so a failed load uses up no id. Ids count up from 1 and are
    // not reused.
    const std::int64_t rid = next_rid_++;
    stores_.emplace(rid, OpenStore{std::move(store).value(), auto_save->value_or(false)});
    return InvokeResponse::value(rid);
}

// Looks a store up without opening it: null means that no open store has this path, whether or not
// the file exists.
InvokeResponse StorePlugin::get_store(const Json& args, std::string_view full_name) {
    auto file = arg(core::json_string(args, "path"), "path", full_name);
    if (!file.ok()) return failure(file.take_error());
    auto path = KvStore::resolve(*file);
    if (!path.ok()) return failure(path.take_error());
    for (const auto& [rid, open] : stores_) {
        if (open.store.path() == *path) return InvokeResponse::value(rid);
    }
    return InvokeResponse::value(nullptr);
}

InvokeResponse StorePlugin::on_store(std::string_view command, const Json& args, std::string_view full_name) {
    auto rid = arg(core::json_int(args, "rid"), "rid", full_name);
    if (!rid.ok()) return failure(rid.take_error());
    const auto found = stores_.find(*rid);
    if (found == stores_.end()) return InvokeResponse::failure(fmt::format("store resource {} is not open", *rid));
    OpenStore& open = found->second;
    KvStore& store = open.store;

    const auto key = [&]() { return arg(core::json_string(args, "key"), "key", full_name); };
    // Changes are written at once for stores opened with autoSave.
    const auto changed = [&](Json answer) {
        if (open.auto_save) {
            if (auto saved = store.save(); !saved.ok()) return failure(saved.take_error());
        }
        return InvokeResponse::value(std::move(answer));
    };

    if (command == "get") {
        auto k = key();
        if (!k.ok()) return failure(k.take_error());
        // A missing key answers null, so a page needs "has" to tell it from a key that was set to
        // null.
        return InvokeResponse::value(store.get(*k).value_or(Json(nullptr)));
    }
    if (command == "set") {
        auto k = key();
        if (!k.ok()) return failure(k.take_error());
        // The test must come before args["value"], because reading a missing key of a const Json
        // is undefined. A null value is present and is stored.
        if (!args.contains("value")) return InvokeResponse::failure(invalid_args("value", full_name, "missing field \"value\""));
        store.set(*k, args["value"]);
        return changed(nullptr);
    }
    if (command == "has") {
        auto k = key();
        if (!k.ok()) return failure(k.take_error());
        return InvokeResponse::value(store.has(*k));
    }
    if (command == "delete") {
        auto k = key();
        if (!k.ok()) return failure(k.take_error());
        // Nothing changed, so the file is not written even with autoSave.
        if (!store.remove(*k)) return InvokeResponse::value(false);
        return changed(true);
    }
    if (command == "keys") return InvokeResponse::value(Json(store.keys()));
    if (command == "values") return InvokeResponse::value(Json(store.values()));
    if (command == "entries") {
        Json out = Json::array();
        // Each entry becomes a two-element array: {"a": 1, "b": 2} is answered as [["a", 1], ["b",
        // 2]].
        for (auto& [k, v] : store.entries()) out.push_back(Json::array({k, v}));
        return InvokeResponse::value(std::move(out));
    }
    if (command == "length") return InvokeResponse::value(store.length());
    if (command == "clear") {
        store.clear();
        return changed(nullptr);
    }
    if (command == "reset") {
        // With autoSave the defaults also replace the content of the file, through changed.
        store.reset();
        return changed(nullptr);
    }
    if (command == "save") {
        if (auto saved = store.save(); !saved.ok()) return failure(saved.take_error());
        return InvokeResponse::value(nullptr);
    }
    // reload
    if (auto reloaded = store.reload(); !reloaded.ok()) return failure(reloaded.take_error());
    return InvokeResponse::value(nullptr);
}

}  // namespace platform::detail
