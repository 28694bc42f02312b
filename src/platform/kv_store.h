// The front end's key-value store: one JSON object in a file ("pw-store.json"),
// read whole and written whole.
//
// The file holds the front end's sign-in token, so it is private to the user:
// a new file is made with mode 0600 before anything is written into it, and
// an existing file that others could read is narrowed to 0600 before it is
// rewritten. Writes go through pptx_file::write_atomic, which keeps the mode
// of the file it replaces. A folder the store has to create is made 0700.
//
// A KvStore is a plain value with no lock: one owner uses it (the shell's
// store plug-in keeps its stores on the main thread).
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class KvStore {
public:
    using Json = core::Json;

    // Where a store file lives: an absolute name unchanged (isolated mode
    // passes a full path), a relative one inside the application-data folder.
    static core::Result<std::filesystem::path> resolve(std::string_view file);

    // Opens the store: reads the file when it exists; a missing or empty file
    // gives `defaults`. A file that is not a JSON object fails ("the store
    // {path} is not valid JSON: ..." or "... does not hold a JSON object")
    // and is left as it is.
    static core::Result<KvStore> load(std::string_view file, Json defaults = Json::object());

    const std::filesystem::path& path() const { return path_; }

    std::optional<Json> get(std::string_view key) const;
    void set(std::string key, Json value);
    bool has(std::string_view key) const;
    // True when the key was there.
    bool remove(std::string_view key);
    std::vector<std::string> keys() const;
    std::vector<Json> values() const;
    std::vector<std::pair<std::string, Json>> entries() const;
    std::size_t length() const;
    const Json& data() const { return data_; }
    // Empties the store.
    void clear();
    // Back to the defaults it was opened with.
    void reset();

    // Writes the whole store to its file.
    core::Result<void> save() const;
    // Reads the file again; on failure the store keeps what it held.
    core::Result<void> reload();

private:
    KvStore(std::filesystem::path path, Json defaults);

    std::filesystem::path path_;
    Json defaults_;
    Json data_;
};

}  // namespace platform
