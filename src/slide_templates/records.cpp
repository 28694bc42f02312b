/*
 * Converts the template store between its JSON text and the records in memory. Reading starts at
 * parse_store, which wraps the root in a RecordMembers reader and hands array elements to one
 * parser per record type; writing starts at store_text and fans out through the to_json overloads.
 * The first fault ends the reading and travels up through TRY, so a caller gets a whole File or an
 * error. Parser and writer must stay in step: members the parsers don't ask for are ignored, so a
 * key known to one side only is lost when a store is read and written again.
 */
#include "slide_templates/records.h"

#include <fmt/format.h>

#include <utility>

#include "core/json.h"

namespace slide_templates {
namespace {

// ------------------------------------------------------------------ writing

void put_if_set(core::Json& object, std::string_view key, const std::optional<std::string>& value) {
    // An unset value leaves its key out instead of writing null; optional_string reads either form
    // back as unset.
    if (value) object[std::string(key)] = *value;
}

// Puts the keys straight into the record's own object, with no nested member, because
// parse_shared_part looks for them at that same level. PowerPoint records don't use this: theirs
// sit under "shared_file".
void put_shared_part(core::Json& object, const Shared& shared) {
    if (shared.space) object["space"] = to_json(*shared.space);
    object["can_edit"] = shared.can_edit;
    object["version"] = shared.version;
    object["guide_version"] = shared.guide_version;
    put_if_set(object, "inherited_chart_defaults_id", shared.inherited_chart_defaults_id);
}

// An empty list comes out as [], not as a missing key; array_or_empty would read both the same
// way.
template <class T>
core::Json records_array(const std::vector<T>& records) {
    core::Json array = core::Json::array();
    for (const T& record : records) array.push_back(to_json(record));
    return array;
}

// ------------------------------------------------------------------ reading
//
// A member reader over one object. A member given twice was refused by the
// JSON reader already; here a required member missing or a value of the
// wrong type is the fault. Every fault names where it was found.

class RecordMembers {
   public:
    // Checks nothing by itself. The parsers below go through of(), which is what ensures that
    // lookups run on an object.
    RecordMembers(const core::Json& object, std::string where) : object_(object), where_(std::move(where)) {}

    static core::Result<RecordMembers> of(const core::Json& value, std::string where) {
        if (!value.is_object()) return core::fail("{}: expected an object, got {}", where, core::json_type_name(value));
        return RecordMembers(value, std::move(where));
    }

    const std::string& where() const { return where_; }

    // Null means the key is absent. A key holding JSON null gives a valid pointer to that null, so
    // each caller decides whether null counts as missing. The pointer leads into the borrowed
    // object and lives no longer than it.
    const core::Json* find(std::string_view key) const {
        auto it = object_.find(std::string(key));
        return it == object_.end() ? nullptr : &*it;
    }

    core::Result<std::string> string(std::string_view key) const {
        const core::Json* value = find(key);
        if (!value) return core::fail("{}: missing field \"{}\"", where_, key);
        return string_value(key, *value);
    }

    // The fallback covers a missing key only. A present value of the wrong type, null included, is
    // a fault, so a damaged field isn't quietly replaced by a default.
    core::Result<std::string> string_or(std::string_view key, std::string fallback) const {
        const core::Json* value = find(key);
        if (!value) return fallback;
        return string_value(key, *value);
    }

    // Unset when missing or null.
    core::Result<std::optional<std::string>> optional_string(std::string_view key) const {
        const core::Json* value = find(key);
        if (!value || value->is_null()) return std::optional<std::string>();
        return std::optional<std::string>(TRY(string_value(key, *value)));
    }

    // Like string_or: "can_edit" left out gives the fallback, while "can_edit": "true" is text and
    // fails.
    core::Result<bool> boolean_or(std::string_view key, bool fallback) const {
        const core::Json* value = find(key);
        if (!value) return fallback;
        return boolean_value(key, *value);
    }

    core::Result<bool> boolean(std::string_view key) const {
        const core::Json* value = find(key);
        if (!value) return core::fail("{}: missing field \"{}\"", where_, key);
        return boolean_value(key, *value);
    }

    core::Result<std::uint64_t> u64_or(std::string_view key, std::uint64_t fallback) const {
        const core::Json* value = find(key);
        if (!value) return fallback;
        return u64_value(key, *value);
    }

    // For counters a record can't do without; u64_or is for those where absence has a meaning of
    // its own.
    core::Result<std::uint64_t> u64(std::string_view key) const {
        const core::Json* value = find(key);
        if (!value) return core::fail("{}: missing field \"{}\"", where_, key);
        return u64_value(key, *value);
    }

    // An array member, each element read by `read`; empty when missing.
    template <class T, class Read>
    core::Result<std::vector<T>> array_or_empty(std::string_view key, Read read) const {
        std::vector<T> out;
        const core::Json* value = find(key);
        // Only an absent key gives the empty list; null goes on to the type check and fails there.
        if (!value) return out;
        if (!value->is_array()) return wrong_type(key, "an array", *value);
        out.reserve(value->size());
        for (std::size_t i = 0; i < value->size(); ++i) {
            // Each element gets its own location: where_ "store", key "excel" and i = 2 give
            // "store.excel[2]", with indexes from 0. The first element that fails ends the loop,
            // and the ones already read are dropped with it.
            out.push_back(TRY(read((*value)[i], fmt::format("{}.{}[{}]", where_, key, i))));
        }
        return out;
    }

   private:
    // Returns a bare Error, which converts to a Result of any value type, so one helper serves the
    // string, boolean, number and array readers.
    core::Error wrong_type(std::string_view key, std::string_view what, const core::Json& value) const {
        return core::fail("{}: field \"{}\" must be {}, got {}", where_, key, what, core::json_type_name(value));
    }

    core::Result<std::string> string_value(std::string_view key, const core::Json& value) const {
        if (!value.is_string()) return wrong_type(key, "a string", value);
        return value.get<std::string>();
    }

    core::Result<bool> boolean_value(std::string_view key, const core::Json& value) const {
        if (!value.is_boolean()) return wrong_type(key, "a boolean", value);
        return value.get<bool>();
    }

    // Whole numbers from 0 to 2^64-1 only: no sign, no fraction, no text.
    core::Result<std::uint64_t> u64_value(std::string_view key, const core::Json& value) const {
        // A JSON number may be held as unsigned or as signed, and both are accepted when not
        // negative: 7 passes in either form, -1 fails the >= 0 test, and 1.5 is no integer at all.
        // Asking for unsigned first matters for values above 2^63-1, which don't fit the signed
        // read below.
        if (value.is_number_unsigned()) return value.get<std::uint64_t>();
        if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
            return static_cast<std::uint64_t>(value.get<std::int64_t>());
        }
        return wrong_type(key, "an unsigned integer", value);
    }

    // Borrowed, not copied: the JSON value must outlive the reader. parse_store keeps the document
    // alive until it returns, which covers the nested readers as well.
    const core::Json& object_;
    std::string where_;
};

core::Result<TemplateSpace> parse_space_record(const core::Json& value, std::string where) {
    // The parameter is moved from here, so later location text has to come from m.where(). The
    // other record parsers follow the same pattern.
    RecordMembers m = TRY(RecordMembers::of(value, std::move(where)));
    TemplateSpace space;
    space.type = TRY(m.string("type"));
    space.id = TRY(m.string("id"));
    space.name = TRY(m.string("name"));
    return space;
}

// Missing and null both mean no space. A space that is present must be complete, since
// parse_space_record requires its type, id and name.
core::Result<std::optional<TemplateSpace>> parse_optional_space(const RecordMembers& m, std::string_view key) {
    const core::Json* value = m.find(key);
    if (!value || value->is_null()) return std::optional<TemplateSpace>();
    return std::optional<TemplateSpace>(TRY(parse_space_record(*value, fmt::format("{}.{}", m.where(), key))));
}

// None of these keys is required: a record without them has no space, can be edited and has both
// versions at 0. Writing it back spells out can_edit and the two versions, while the unset space
// and id stay absent.
core::Result<Shared> parse_shared_part(const RecordMembers& m) {
    Shared shared;
    shared.space = TRY(parse_optional_space(m, "space"));
    shared.can_edit = TRY(m.boolean_or("can_edit", true));
    shared.version = TRY(m.u64_or("version", 0));
    shared.guide_version = TRY(m.u64_or("guide_version", 0));
    shared.inherited_chart_defaults_id = TRY(m.optional_string("inherited_chart_defaults_id"));
    return shared;
}

// Fields are read one after another, so a record with several faults reports the first in this
// order.
core::Result<SlideTemplate> parse_slide_record(const core::Json& value, std::string where) {
    RecordMembers m = TRY(RecordMembers::of(value, std::move(where)));
    SlideTemplate record;
    record.id = TRY(m.string("id"));
    record.name = TRY(m.string("name"));
    record.url = TRY(m.string("url"));
    record.presentation_id = TRY(m.string("presentation_id"));
    record.chart_defaults_id = TRY(m.optional_string("chart_defaults_id"));
    record.shared = TRY(parse_shared_part(m));
    return record;
}

// Matches parse_slide_record but for document_id, so a change to the fields they have in common
// belongs in both; the sharing fields are read in one place, parse_shared_part.
core::Result<DocTemplate> parse_doc_record(const core::Json& value, std::string where) {
    RecordMembers m = TRY(RecordMembers::of(value, std::move(where)));
    DocTemplate record;
    record.id = TRY(m.string("id"));
    record.name = TRY(m.string("name"));
    record.url = TRY(m.string("url"));
    record.document_id = TRY(m.string("document_id"));
    record.chart_defaults_id = TRY(m.optional_string("chart_defaults_id"));
    record.shared = TRY(parse_shared_part(m));
    return record;
}

// Stricter than parse_shared_part: space, can_edit and version must be present, because a shared
// file without them is a fault and not a local record with defaults.
core::Result<SharedFile> parse_shared_file_record(const core::Json& value, std::string where) {
    RecordMembers m = TRY(RecordMembers::of(value, std::move(where)));
    SharedFile file;
    // Looked up by hand because the space is required: an absent key is reported as missing, and
    // null goes on to parse_space_record, which refuses it as not being an object.
    const core::Json* space = m.find("space");
    if (!space) return core::fail("{}: missing field \"space\"", m.where());
    file.space = TRY(parse_space_record(*space, m.where() + ".space"));
    file.can_edit = TRY(m.boolean("can_edit"));
    file.version = TRY(m.u64("version"));
    // Absence reads as an empty text here and as 0 for the two versions below, so neither can be
    // told apart from a stored empty text or 0.
    file.sha256 = TRY(m.string_or("sha256", ""));
    file.file_version = TRY(m.u64_or("file_version", 0));
    file.guide_version = TRY(m.u64_or("guide_version", 0));
    file.unsynced_copy = TRY(m.optional_string("unsynced_copy"));
    return file;
}

// Checks the type only; the text is kept as it stands, whatever its format. The location already
// carries the index, as in "store.powerpoint[0].colors[3]".
core::Result<std::string> parse_color_text(const core::Json& value, const std::string& where) {
    if (!value.is_string()) return core::fail("{}: expected a string, got {}", where, core::json_type_name(value));
    return value.get<std::string>();
}

core::Result<PptxTemplate> parse_pptx_record(const core::Json& value, std::string where) {
    RecordMembers m = TRY(RecordMembers::of(value, std::move(where)));
    PptxTemplate record;
    record.id = TRY(m.string("id"));
    record.name = TRY(m.string("name"));
    record.file_name = TRY(m.string("file_name"));
    record.slides = TRY(m.u64("slides"));
    record.builtin = TRY(m.boolean_or("builtin", false));
    record.colors = TRY(m.array_or_empty<std::string>("colors", parse_color_text));
    record.chart_defaults_id = TRY(m.optional_string("chart_defaults_id"));
    // Missing and null both leave shared_file unset. Anything else must be a full shared-file
    // record, so an empty object fails on its missing space.
    if (const core::Json* shared = m.find("shared_file"); shared && !shared->is_null()) {
        record.shared_file = TRY(parse_shared_file_record(*shared, m.where() + ".shared_file"));
    }
    return record;
}

// Serves both the Excel and the Word list; the kind isn't stored in the record, only implied by
// the list that holds it.
core::Result<OfficeFileTemplate> parse_office_record(const core::Json& value, std::string where) {
    RecordMembers m = TRY(RecordMembers::of(value, std::move(where)));
    OfficeFileTemplate record;
    record.id = TRY(m.string("id"));
    record.name = TRY(m.string("name"));
    record.file_name = TRY(m.string("file_name"));
    return record;
}

// kind, target and template_id are required; the rest fall back to 0 or an empty text when absent.
core::Result<Origin> parse_origin_record(const core::Json& value, std::string where) {
    RecordMembers m = TRY(RecordMembers::of(value, std::move(where)));
    Origin record;
    record.kind = TRY(m.string("kind"));
    record.target = TRY(m.string("target"));
    record.template_id = TRY(m.string("template_id"));
    record.guide_version = TRY(m.u64_or("guide_version", 0));
    record.template_sha = TRY(m.string_or("template_sha", ""));
    record.at = TRY(m.u64_or("at", 0));
    return record;
}

}  // namespace

// Writes all three keys even when a value is empty, since parse_space_record fails on a missing
// one.
core::Json to_json(const TemplateSpace& space) {
    core::Json object = core::Json::object();
    object["type"] = space.type;
    object["id"] = space.id;
    object["name"] = space.name;
    return object;
}

core::Json to_json(const SlideTemplate& record) {
    core::Json object = core::Json::object();
    object["id"] = record.id;
    object["name"] = record.name;
    object["url"] = record.url;
    object["presentation_id"] = record.presentation_id;
    put_if_set(object, "chart_defaults_id", record.chart_defaults_id);
    put_shared_part(object, record.shared);
    return object;
}

core::Json to_json(const DocTemplate& record) {
    core::Json object = core::Json::object();
    object["id"] = record.id;
    object["name"] = record.name;
    object["url"] = record.url;
    object["document_id"] = record.document_id;
    put_if_set(object, "chart_defaults_id", record.chart_defaults_id);
    put_shared_part(object, record.shared);
    return object;
}

// sha256 is written even when empty, unlike an origin's template_sha; parse_shared_file_record
// reads an empty and a missing one alike.
core::Json to_json(const SharedFile& file) {
    core::Json object = core::Json::object();
    object["space"] = to_json(file.space);
    object["can_edit"] = file.can_edit;
    object["version"] = file.version;
    object["sha256"] = file.sha256;
    object["file_version"] = file.file_version;
    object["guide_version"] = file.guide_version;
    put_if_set(object, "unsynced_copy", file.unsynced_copy);
    return object;
}

core::Json to_json(const PptxTemplate& record) {
    core::Json object = core::Json::object();
    object["id"] = record.id;
    object["name"] = record.name;
    object["file_name"] = record.file_name;
    object["slides"] = record.slides;
    object["builtin"] = record.builtin;
    object["colors"] = record.colors;
    put_if_set(object, "chart_defaults_id", record.chart_defaults_id);
    // Left out when unset, which parse_pptx_record takes as a template that isn't shared.
    if (record.shared_file) object["shared_file"] = to_json(*record.shared_file);
    return object;
}

core::Json to_json(const OfficeFileTemplate& record) {
    core::Json object = core::Json::object();
    object["id"] = record.id;
    object["name"] = record.name;
    object["file_name"] = record.file_name;
    return object;
}

core::Json to_json(const Origin& record) {
    core::Json object = core::Json::object();
    object["kind"] = record.kind;
    object["target"] = record.target;
    object["template_id"] = record.template_id;
    object["guide_version"] = record.guide_version;
    // An empty text is left out, and parse_origin_record turns the missing key back into an empty
    // text, so nothing is lost.
    if (!record.template_sha.empty()) object["template_sha"] = record.template_sha;
    object["at"] = record.at;
    return object;
}

core::Json to_json(const File& file) {
    core::Json object = core::Json::object();
    object["google_slides"] = records_array(file.google_slides);
    object["powerpoint"] = records_array(file.powerpoint);
    object["google_docs"] = records_array(file.google_docs);
    object["excel"] = records_array(file.excel);
    object["word"] = records_array(file.word);
    put_if_set(object, "blank_chart_defaults_id", file.blank_chart_defaults_id);
    // Left out when there are none, while the five template lists are written even when empty.
    if (!file.origins.empty()) object["origins"] = records_array(file.origins);
    return object;
}

std::string store_text(const File& file) { return core::to_indented_json(to_json(file)); }

core::Result<File> parse_store(std::string_view text) {
    // Repeated keys are refused because a lookup by key yields a single value: the other would
    // vanish unseen and be gone after the next write.
    core::Json document = TRY(core::read_json(text, core::kMaxJsonDepth, core::DuplicateKeys::refuse));
    // "store" is the root that every location text in a fault grows from.
    RecordMembers m = TRY(RecordMembers::of(document, "store"));
    File file;
    // No list is required, so {} is a valid store with nothing in it. A list that is present must
    // be an array whose elements all parse: one bad record fails the whole store, it isn't
    // skipped.
    file.google_slides = TRY(m.array_or_empty<SlideTemplate>("google_slides", parse_slide_record));
    file.powerpoint = TRY(m.array_or_empty<PptxTemplate>("powerpoint", parse_pptx_record));
    file.google_docs = TRY(m.array_or_empty<DocTemplate>("google_docs", parse_doc_record));
    file.excel = TRY(m.array_or_empty<OfficeFileTemplate>("excel", parse_office_record));
    file.word = TRY(m.array_or_empty<OfficeFileTemplate>("word", parse_office_record));
    file.blank_chart_defaults_id = TRY(m.optional_string("blank_chart_defaults_id"));
    file.origins = TRY(m.array_or_empty<Origin>("origins", parse_origin_record));
    return file;
}

}  // namespace slide_templates
