/*
 * Builds and queries the tree of a TOML document: nodes sit in one vector, refer to each other by
 * index and are never removed, while members_ finds a table's child by key. Values, arrays and
 * inline tables start out loose, without a parent, and join the tree through define or
 * add_element; headers go through open_table and open_array_element, which make their tables in
 * place. Adding a node may move the vector, so indexes stay good where references to nodes do not.
 */
#include "toml_edit/model.h"

#include "toml_edit/writer.h"

#include <algorithm>

namespace toml_edit::detail {
namespace {

Keys joined(Keys keys, const std::string& key) {
    keys.push_back(key);
    return keys;
}

}  // namespace

// The document's own table must be the first node made, as kRoot is index 0.
Model::Model() { add_node(NodeKind::table); }

std::size_t Model::add_node(NodeKind kind) {
    nodes_.emplace_back();
    nodes_.back().kind = kind;
    return nodes_.size() - 1;
}

std::size_t Model::add_value(core::Json scalar) {
    const std::size_t index = add_node(NodeKind::value);
    nodes_[index].scalar = std::move(scalar);
    return index;
}

std::size_t Model::add_array() { return add_node(NodeKind::array); }

void Model::add_element(std::size_t array, std::size_t element) {
    nodes_[array].children.push_back(element);
    nodes_[element].parent = array;
}

std::size_t Model::add_inline_table() {
    const std::size_t index = add_node(NodeKind::table);
    nodes_[index].table_kind = TableKind::inline_table;
    return index;
}

// The key must be new to the table: emplace leaves an existing entry alone, so a duplicate would
// stand in children while find went on returning the first one.
void Model::attach(std::size_t table, const std::string& key, std::size_t child) {
    nodes_[child].key = key;
    nodes_[child].parent = table;
    nodes_[table].children.push_back(child);
    members_.emplace(MemberKey{table, key}, child);
}

std::size_t Model::add_table(std::size_t parent, const std::string& key, TableKind kind) {
    const std::size_t index = add_node(NodeKind::table);
    nodes_[index].table_kind = kind;
    attach(parent, key, index);
    return index;
}

std::size_t Model::find(std::size_t table, std::string_view key) const {
    const auto found = members_.find(MemberKey{table, std::string(key)});
    return found == members_.end() ? kNone : found->second;
}

std::size_t Model::resolve(const Keys& keys) const {
    // No keys give the root itself. An array of tables can be the last step but not one on the
    // way, since it is no table.
    std::size_t at = kRoot;
    for (const std::string& key : keys) {
        if (!is_table(at)) return kNone;
        at = find(at, key);
        if (at == kNone) return kNone;
    }
    return at;
}

core::Status Model::define(std::size_t table, const Keys& keys, std::size_t value) {
    // For a.b.c = 1 in table T, a and a.b are made as dotted tables and c gets the value. Both
    // record T as context, not their direct parent, so a later a.d = 2 in T may add to a, but a
    // line starting from any other table may not. The keys must not be empty.
    std::size_t at = table;
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        std::size_t next = find(at, keys[i]);
        if (next == kNone) {
            next = add_table(at, keys[i], TableKind::dotted);
            nodes_[next].context = table;
        } else {
            const Node& found = nodes_[next];
            const auto name = [&] { return render_keys(keys_of(next)); };
            if (found.kind != NodeKind::table) return core::fail("{} is not a table", name());
            if (found.table_kind == TableKind::inline_table) return core::fail("cannot add to inline table {}", name());
            // Dotted keys make their tables whole within one table's keys;
            // they cannot reopen a table made anywhere else.
            if (found.table_kind != TableKind::dotted || found.context != table) {
                return core::fail("cannot add to table {} here: it is defined elsewhere", name());
            }
        }
        at = next;
    }
    // The value is still loose here, so the path in the message is that of the table meant to hold
    // it, plus the last key.
    if (find(at, keys.back()) != kNone) return core::fail("duplicate key {}", render_keys(joined(keys_of(at), keys.back())));
    attach(at, keys.back(), value);
    return {};
}

core::Result<std::size_t> Model::walk_header(const Keys& keys) {
    std::size_t at = kRoot;
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        // The array-of-tables test has to come before the kind test, since such an array is not a
        // table. It has an element to go on in, because open_array_element adds one as soon as it
        // makes the array. After two [[a]] headers, [a.b] lands in the second element.
        std::size_t next = find(at, keys[i]);
        if (next == kNone) {
            next = add_table(at, keys[i], TableKind::implicit);
        } else if (nodes_[next].array_of_tables) {
            next = nodes_[next].children.back();  // a header goes on in the latest element
        } else if (nodes_[next].kind != NodeKind::table) {
            return core::fail("{} is not a table", render_keys(keys_of(next)));
        } else if (nodes_[next].table_kind == TableKind::inline_table) {
            return core::fail("cannot add to inline table {}", render_keys(keys_of(next)));
        }
        at = next;
    }
    return at;
}

core::Result<std::size_t> Model::open_table(const Keys& keys) {
    const std::size_t parent = TRY(walk_header(keys));
    const std::size_t existing = find(parent, keys.back());
    if (existing == kNone) return add_table(parent, keys.back(), TableKind::header);
    Node& found = nodes_[existing];
    const std::string name = render_keys(keys_of(existing));
    if (found.array_of_tables) return core::fail("[{}] names an array of tables", name);
    if (found.kind != NodeKind::table) return core::fail("duplicate key {}", name);
    if (found.table_kind != TableKind::implicit) return core::fail("table [{}] is defined twice", name);
    // After [a.b], a is implicit and one [a] may still define it; the change to header makes the
    // next [a] fail.
    found.table_kind = TableKind::header;
    return existing;
}

core::Result<std::size_t> Model::open_array_element(const Keys& keys) {
    const std::size_t parent = TRY(walk_header(keys));
    std::size_t array = find(parent, keys.back());
    if (array == kNone) {
        array = add_array();
        nodes_[array].array_of_tables = true;
        attach(parent, keys.back(), array);
    } else if (!nodes_[array].array_of_tables) {
        // A plain array such as a = [1] lacks the array_of_tables mark, so [[a]] cannot add to it.
        return core::fail("{} is not an array of tables", render_keys(keys_of(array)));
    }
    const std::size_t element = add_node(NodeKind::table);
    nodes_[element].table_kind = TableKind::element;
    add_element(array, element);
    return element;
}

Keys Model::keys_of(std::size_t index) const {
    Keys keys;
    // Up to the document's table, or to an inline table still being read.
    for (std::size_t at = index; nodes_[at].parent != kNone; at = nodes_[at].parent) {
        if (nodes_[nodes_[at].parent].kind == NodeKind::array) continue;  // the array names its elements
        keys.push_back(nodes_[at].key);
    }
    std::reverse(keys.begin(), keys.end());
    return keys;
}

std::pair<std::size_t, std::size_t> Model::deepest() const {
    std::pair<std::size_t, std::size_t> result{kRoot, 0};
    // An explicit stack keeps the call depth flat however long the dotted keys are. For a.b = 1
    // the value has depth 2.
    std::vector<std::pair<std::size_t, std::size_t>> pending{{kRoot, 0}};
    while (!pending.empty()) {
        const auto [index, depth] = pending.back();
        pending.pop_back();
        if (depth > result.second) result = {index, depth};
        for (const std::size_t child : nodes_[index].children) pending.emplace_back(child, depth + 1);
    }
    return result;
}

core::Json Model::to_json(std::size_t index) const {
    const Node& node = nodes_[index];
    // Recursion goes one call deeper per level of the tree, so it leans on the depth limit the
    // parser checks after reading.
    if (node.kind == NodeKind::value) return node.scalar;
    if (node.kind == NodeKind::array) {
        core::Json array = core::Json::array();
        for (const std::size_t child : node.children) array.push_back(to_json(child));
        return array;
    }
    // Keys are unique within a table, so members go straight onto the
    // ordered object's vector, skipping its linear search for duplicates.
    core::Json object = core::Json::object();
    auto& members = static_cast<core::Json::object_t::Container&>(object.get_ref<core::Json::object_t&>());
    members.reserve(node.children.size());  // a growing vector would copy the tables before
    for (const std::size_t child : node.children) members.emplace_back(nodes_[child].key, to_json(child));
    return object;
}

}  // namespace toml_edit::detail
