// Builds the core::Json value from the reader's events. Private to the module.
#pragma once

#include "json5/reader.h"

#include <unordered_map>
#include <vector>

namespace json5::detail {

// A repeated key keeps its first place and takes the last value, as a
// browser's JSON.parse does. Members are found through a hash index: the
// ordered object's own lookup scans every member, which makes an object with
// a few hundred thousand keys take minutes.
class ValueBuilder : public Events {
public:
    void begin_container(bool object, std::size_t begin) override;
    void end_container(std::size_t end) override;
    void key(std::string& name, std::size_t begin) override;
    void scalar(core::Json&& value, std::size_t begin, std::size_t end) override;

    core::Json take() { return std::move(root_); }

private:
    struct Open {
        core::Json value;
        std::string key;  // the member whose value comes next
        std::unordered_map<std::string, std::size_t> places;  // objects: key -> member index
    };

    void add(core::Json&& value);

    std::vector<Open> open_;
    core::Json root_;
};

}  // namespace json5::detail
