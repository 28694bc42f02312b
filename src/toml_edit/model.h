// What a TOML text means: tables, arrays and values, with the rules that
// decide which table may still be added to and from where. Each node also
// remembers where its text is, for editing. Private to the module.
#pragma once

#include "core/json.h"
#include "core/result.h"
#include "toml_edit/strings.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace toml_edit::detail {

inline constexpr std::size_t kNone = static_cast<std::size_t>(-1);

enum class NodeKind { table, array, value };

// How a table came to be, which decides what may still define keys in it.
enum class TableKind {
    root,
    implicit,      // named on the way to a header's table, not yet defined itself
    header,        // defined by [header]
    element,       // an element of an array of tables, defined by [[header]]
    dotted,        // made by a dotted key, open only to dotted keys of the same table
    inline_table,  // { ... }: complete as written
};

struct Node {
    NodeKind kind = NodeKind::value;
    TableKind table_kind = TableKind::root;
    bool array_of_tables = false;
    std::string key;             // its key in the table holding it
    std::size_t parent = kNone;  // the table or array holding it
    core::Json scalar;           // values
    std::vector<std::size_t> children;  // members in order, or elements
    std::size_t context = kNone;  // dotted tables: the table whose dotted keys made them

    // Where the text is.
    std::size_t section = kNone;        // the root, header and element tables: their section
    std::size_t entry = kNone;          // the value of a key/value line
    std::size_t inline_member = kNone;  // the value of a member of an inline table
    std::size_t inline_table = kNone;   // inline tables: their braces and members
};

class Model {
public:
    static constexpr std::size_t kRoot = 0;

    Model();

    const Node& node(std::size_t index) const { return nodes_[index]; }
    Node& node(std::size_t index) { return nodes_[index]; }
    std::size_t size() const { return nodes_.size(); }

    std::size_t add_value(core::Json scalar);
    std::size_t add_array();
    void add_element(std::size_t array, std::size_t element);
    std::size_t add_inline_table();

    // `keys = value` inside `table`: the tables on the way are made (dotted)
    // or must be dotted tables of the same `table`; the last key must be new.
    core::Status define(std::size_t table, const Keys& keys, std::size_t value);
    // [keys]: the table it defines.
    core::Result<std::size_t> open_table(const Keys& keys);
    // [[keys]]: the new element it adds.
    core::Result<std::size_t> open_array_element(const Keys& keys);

    // The child under `key`, or kNone.
    std::size_t find(std::size_t table, std::string_view key) const;
    // The node at the path of keys, walking through tables only (not into
    // arrays of tables), or kNone.
    std::size_t resolve(const Keys& keys) const;
    bool is_table(std::size_t index) const { return nodes_[index].kind == NodeKind::table; }
    // The keys from the document down to the node (an element of an array
    // of tables goes by the array's keys).
    Keys keys_of(std::size_t index) const;
    // The node that stands deepest below the document's table, and how deep.
    std::pair<std::size_t, std::size_t> deepest() const;

    core::Json to_json(std::size_t index) const;

private:
    std::size_t add_node(NodeKind kind);
    std::size_t add_table(std::size_t parent, const std::string& key, TableKind kind);
    void attach(std::size_t table, const std::string& key, std::size_t child);
    // Walks a header's keys but the last: missing tables become implicit.
    core::Result<std::size_t> walk_header(const Keys& keys);

    struct MemberKey {
        std::size_t table;
        std::string key;
        bool operator==(const MemberKey&) const = default;
    };
    struct MemberKeyHash {
        std::size_t operator()(const MemberKey& member) const {
            return std::hash<std::string>()(member.key) ^ (member.table * 0x9E3779B97F4A7C15ULL);
        }
    };

    std::vector<Node> nodes_;
    // Every table's members by key, in one index for the whole document:
    // cheaper than a map in each node, and lookups stay constant-time in
    // tables of any width.
    std::unordered_map<MemberKey, std::size_t, MemberKeyHash> members_;
};

}  // namespace toml_edit::detail
