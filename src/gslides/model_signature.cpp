// Slide fingerprints: SHA-256 over the slide's compact JSON with the keys of
// every object in byte order and the picture addresses left out, so that
// an unchanged slide keeps its fingerprint across reads although Google
// signs its pictures' addresses anew each time.
#include <algorithm>
#include <memory>

#include "crypto/crypto.h"
#include "gslides/model.h"

namespace gslides::model {
namespace {

using core::Json;

constexpr std::string_view kLeftOut = "contentUrl";
constexpr std::size_t kSignatureBytes = 8;

// Writes a value as the JSON writer's compact form would, keys sorted,
// without building a sorted copy first. Scalars go through the library's
// own serializer, so numbers and escapes come out exactly as it writes them.
class SortedWriter {
   public:
    explicit SortedWriter(std::string& out)
        : out_(out),
          scalars_(std::make_shared<nlohmann::detail::output_string_adapter<char, std::string>>(out), ' ',
                   nlohmann::detail::error_handler_t::replace) {}

    void write(const Json& value, std::size_t depth = 0) {
        if (value.is_object()) {
            write_object(value.get_ref<const Json::object_t&>(), depth);
        } else if (value.is_array()) {
            out_ += '[';
            bool first = true;
            for (const Json& item : value.get_ref<const Json::array_t&>()) {
                if (!first) out_ += ',';
                first = false;
                write(item, depth + 1);
            }
            out_ += ']';
        } else {
            scalars_.dump(value, false, false, 0);
        }
    }

   private:
    using Member = Json::object_t::value_type;

    void write_object(const Json::object_t& object, std::size_t depth) {
        // One list of members per depth, kept between objects and slides.
        if (members_.size() <= depth) members_.resize(depth + 1);
        auto& members = members_[depth];
        members.clear();
        for (const Member& member : object) {
            if (member.first != kLeftOut) members.push_back(&member);
        }
        // std::string compares as unsigned bytes: the writer's byte order.
        std::sort(members.begin(), members.end(), [](const Member* a, const Member* b) { return a->first < b->first; });
        out_ += '{';
        // A deeper object may grow `members_` and move this depth's list:
        // it is looked up again each time round.
        for (std::size_t i = 0; i < members_[depth].size(); ++i) {
            if (i > 0) out_ += ',';
            const Member& member = *members_[depth][i];
            write_key(member.first);
            out_ += ':';
            write(member.second, depth + 1);
        }
        out_ += '}';
    }

    void write_key(const std::string& key) {
        // Printable ASCII without quotes or backslashes is written as it is;
        // anything else is left to the serializer's escaping and checking.
        const bool plain = std::all_of(key.begin(), key.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
        });
        if (plain) {
            out_ += '"';
            out_ += key;
            out_ += '"';
        } else {
            scalars_.dump(Json(key), false, false, 0);
        }
    }

    std::string& out_;
    nlohmann::detail::serializer<Json> scalars_;
    std::vector<std::vector<const Member*>> members_;
};

}  // namespace

Json strip(const Json& value) {
    if (value.is_object()) {
        Json out = Json::object();
        for (const auto& [key, item] : value.items()) {
            if (key != kLeftOut) out.emplace(key, strip(item));
        }
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json& item : value) out.push_back(strip(item));
        return out;
    }
    return value;
}

std::string signature(const Json& value, std::string& scratch) {
    scratch.clear();
    SortedWriter(scratch).write(value);
    const std::string digest = crypto::sha256(scratch);
    return crypto::to_hex(std::string_view(digest).substr(0, kSignatureBytes));
}

std::string signature(const Json& value) {
    std::string scratch;
    return signature(value, scratch);
}

}  // namespace gslides::model
