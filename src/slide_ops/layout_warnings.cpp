#include "slide_ops/layout_warnings.h"

#include "core/json.h"
#include "core/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace slide_ops {
namespace warning_detail {

// Text inside a box keeps clear of its edges by this much in all (7 px a side).
constexpr double box_inset = 14;
// Overlaps this small are touching edges, not shapes on top of each other.
constexpr double overlap_slack = 4;
// The overlaps one slide lists; the rest are counted in one line. Every pair
// of a slide's shapes can overlap: a slide of 3,000 stacked text boxes has
// 4.5 million pairs, whose lines made a commit's answer of 400 MB that its
// caller refused as too large, after the deck was written.
constexpr std::size_t kMaxOverlapWarnings = 100;
// The pairs one slide's overlap check compares at most. Candidates are
// taken in order of their left edge and compared only with those that start
// before they end, so a slide of shapes side by side costs little; a slide
// of tens of thousands of shapes stacked on one spot would still compare
// every pair, billions of them, so the check stops here and says so.
constexpr std::uint64_t kMaxOverlapChecks = 20'000'000;

struct Box {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct Candidate {
    std::string label;
    Box box;
    bool has_text = false;
    bool from_master = false;
};

struct TextEstimate {
    double height = 0;
    double largest_size = 0;
    bool inherited = false;  // some paragraph has no size of its own
};

const core::Json* field(const core::Json& object, std::string_view key) { return core::json_member(&object, key); }

double number_or(const core::Json* value, double fallback) {
    return value != nullptr && value->is_number() ? value->get<double>() : fallback;
}

std::string text_or(const core::Json* value, std::string_view fallback) {
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string(fallback);
}

// Whatever the inspection put there, as text; never throws on bad UTF-8.
std::string json_text(const core::Json& value) {
    return value.dump(-1, ' ', false, core::Json::error_handler_t::replace);
}

// The shortest decimal that reads back as the same number: "28", "10.5".
std::string size_text(double points) {
    char buffer[32];
    const auto printed = std::to_chars(buffer, buffer + sizeof buffer, points);
    return std::string(buffer, printed.ptr);
}

// A frame with both sizes above 0; others are not looked at.
std::optional<Box> frame_of(const core::Json& item) {
    const core::Json* frame = field(item, "frame_px");
    if (frame == nullptr) return std::nullopt;
    const core::Json* height = field(*frame, "height");
    if (height == nullptr || !height->is_number()) return std::nullopt;
    const Box box{number_or(field(*frame, "x"), 0), number_or(field(*frame, "y"), 0),
                  number_or(field(*frame, "width"), 0), height->get<double>()};
    if (!(box.width > 0 && box.height > 0)) return std::nullopt;
    return box;
}

bool passes_edge(const Box& box, double slide_width, double slide_height) {
    constexpr double tolerance = 1;
    return box.x >= -tolerance && box.y >= -tolerance && box.x + box.width <= slide_width + tolerance &&
           box.y + box.height <= slide_height + tolerance;
}

// Paragraphs whose text is more than white space.
std::vector<const core::Json*> counted_paragraphs(const core::Json& item) {
    std::vector<const core::Json*> counted;
    const core::Json* paragraphs = field(item, "paragraphs");
    if (paragraphs == nullptr || !paragraphs->is_array()) return counted;
    for (const core::Json& paragraph : *paragraphs) {
        const core::Json* text = field(paragraph, "text");
        if (text != nullptr && text->is_string() &&
            !core::trim_unicode_whitespace(text->get_ref<const std::string&>()).empty()) {
            counted.push_back(&paragraph);
        }
    }
    return counted;
}

// The size a paragraph without one of its own likely inherits.
double inherited_size(const core::Json& shape) {
    const std::string type = core::ascii_lower(text_or(core::json_member(field(shape, "placeholder"), "type"), ""));
    if (type == "title" || type == "ctrtitle" || type == "centered_title") return 28;
    if (type == "body" || type == "obj" || type == "subtitle") return 18;
    return 14;
}

std::size_t scalar_values(std::string_view text) {
    std::size_t count = 0;
    for (const char byte : text) count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    return count;
}

// Lines of a paragraph when a character is taken as half the line height wide.
double line_count(std::string_view text, double line_height, double line_width) {
    double lines = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const double characters = static_cast<double>(scalar_values(text.substr(start, end - start)));
        // fmax: a degenerate size (0 pt in no room) gives NaN, read as one line.
        lines += std::fmax(std::ceil(line_height * characters * 0.5 / line_width), 1);
        if (end == text.size()) break;
        start = end + 1;
    }
    return lines;
}

TextEstimate estimate_text(const core::Json& shape, const std::vector<const core::Json*>& paragraphs, const Box& box) {
    const double usable_width = box.width - box_inset;
    TextEstimate estimate;
    bool first = true;
    for (const core::Json* paragraph : paragraphs) {
        const core::Json* own_size = field(*paragraph, "size_pt");
        const bool sized = own_size != nullptr && own_size->is_number();
        const double size = sized ? own_size->get<double>() : inherited_size(shape);
        estimate.inherited = estimate.inherited || !sized;
        estimate.largest_size = first ? size : std::fmax(estimate.largest_size, size);
        first = false;

        const double line_height = size * 4 / 3;
        const double indent = number_or(field(*paragraph, "level"), 0) * 36 + (field(*paragraph, "bullet") ? 24 : 0);
        const double line_width = std::fmax(usable_width - indent, line_height);
        const std::string& text = field(*paragraph, "text")->get_ref<const std::string&>();
        estimate.height += line_height * line_count(text, line_height, line_width) * 1.2;
    }
    return estimate;
}

std::string overflow_warning(const std::string& label, const TextEstimate& text, double usable_height) {
    const std::string size = text.inherited
                                 ? fmt::format("at the inherited size (about {}pt)", size_text(text.largest_size))
                                 : fmt::format("at {}pt", size_text(text.largest_size));
    // fmax also stands in for a box shorter than its inset, whose root is NaN.
    const double suggested = std::fmax(std::floor(std::sqrt(usable_height / text.height) * text.largest_size), 8);
    return fmt::format(
        "{}: text likely overflows its frame {}: about {:.0f}px of text in {:.0f}px. Shorten it, set size \u2264 {}pt, "
        "or enlarge the frame.",
        label, size, text.height, usable_height, size_text(suggested));
}

std::string shape_label(const core::Json& shape) {
    const core::Json* id = field(shape, "shape_id");
    const std::string id_text = id == nullptr ? "null" : id->is_string() ? id->get<std::string>() : json_text(*id);
    // Unnamed shapes come with an empty "name"; that is no name to show.
    const std::string name = text_or(field(shape, "name"), "");
    if (!name.empty() && name != id_text) return fmt::format("shape {} ({})", id_text, name);
    return "shape " + id_text;
}

bool is_picture_like(const core::Json& shape) {
    const std::string kind = text_or(field(shape, "kind"), "");
    for (const std::string_view listed : {"chart", "image", "table", "picture", "graphic_frame", "plotwright_chart"}) {
        if (kind == listed) return true;
    }
    return false;
}

class SlideReview {
public:
    SlideReview(double slide_width, double slide_height) : width_(slide_width), height_(slide_height) {}

    void shape(const core::Json& shape) {
        const std::optional<Box> box = frame_of(shape);
        if (!box) return;
        const std::string label = shape_label(shape);
        if (!passes_edge(*box, width_, height_)) warnings_.push_back(label + " extends past the slide edge.");

        Candidate candidate{label, *box, false, false};
        const std::vector<const core::Json*> paragraphs = counted_paragraphs(shape);
        if (!paragraphs.empty()) {
            const TextEstimate text = estimate_text(shape, paragraphs, *box);
            const double usable_height = box->height - box_inset;
            if (text.height > usable_height * 1.05) warnings_.push_back(overflow_warning(label, text, usable_height));
            candidate.has_text = true;
            candidate.box.height = std::fmax(box->height, text.height + box_inset);
        }
        if (candidate.has_text || is_picture_like(shape)) candidates_.push_back(std::move(candidate));
    }

    void master_element(const core::Json& element) {
        const std::optional<Box> box = frame_of(element);
        // A background that covers nearly the whole slide is behind everything.
        if (!box || (box->width >= 0.95 * width_ && box->height >= 0.95 * height_)) return;
        std::string label = fmt::format("{} element {}", text_or(field(element, "source"), "master"),
                                        text_or(field(element, "name"), "element"));
        candidates_.push_back({std::move(label), *box, !counted_paragraphs(element).empty(), true});
    }

    // The overlaps, listed as a check of every pair (i, j), i before j in
    // gathering order, lists them: the first kMaxOverlapWarnings in that
    // order, then the count of the rest.
    std::vector<std::string> finish() {
        // Boxes whose left or right edge is not a finite number are compared
        // with every other candidate; the rest are swept by their left edge.
        std::vector<std::size_t> swept;
        std::vector<bool> odd(candidates_.size());
        for (std::size_t i = 0; i < candidates_.size(); ++i) {
            const Box& box = candidates_[i].box;
            odd[i] = !(std::isfinite(box.x) && std::isfinite(box.x + box.width));
            if (!odd[i]) swept.push_back(i);
        }
        std::stable_sort(swept.begin(), swept.end(),
                         [this](std::size_t a, std::size_t b) { return candidates_[a].box.x < candidates_[b].box.x; });
        std::uint64_t checks = 0;
        const auto check = [this, &checks](std::size_t a, std::size_t b) {
            if (++checks > kMaxOverlapChecks) return false;
            overlap(std::min(a, b), std::max(a, b));
            return true;
        };
        bool stopped = false;
        for (std::size_t p = 0; p < swept.size() && !stopped; ++p) {
            const Box& box = candidates_[swept[p]].box;
            // A box that starts at or past this one's right edge, less the
            // slack, cannot overlap it by more than the slack.
            const double reach = box.x + box.width - overlap_slack;
            for (std::size_t q = p + 1; q < swept.size() && candidates_[swept[q]].box.x < reach && !stopped; ++q) {
                stopped = !check(swept[p], swept[q]);
            }
        }
        // Each odd box against every box but the odd ones before it.
        for (std::size_t o = 0; o < candidates_.size() && !stopped; ++o) {
            if (!odd[o]) continue;
            for (std::size_t j = 0; j < candidates_.size() && !stopped; ++j) {
                if (j == o || (odd[j] && j < o)) continue;
                stopped = !check(o, j);
            }
        }
        std::sort(listed_.begin(), listed_.end());
        for (const Listed& pair : listed_) {
            warnings_.push_back(fmt::format("{} and {} overlap ({:.0f}\u00d7{:.0f}px).", candidates_[pair.i].label,
                                            candidates_[pair.j].label, pair.across, pair.down));
        }
        if (stopped) {
            warnings_.push_back(fmt::format("This slide has too many shapes to check every pair for overlaps: {} "
                                            "overlapping pairs were found before the check stopped.",
                                            overlaps_));
        } else if (overlaps_ > kMaxOverlapWarnings) {
            warnings_.push_back(fmt::format("{} more overlapping pairs on this slide are not listed.",
                                            overlaps_ - kMaxOverlapWarnings));
        }
        return std::move(warnings_);
    }

private:
    struct Listed {
        std::size_t i = 0;
        std::size_t j = 0;
        double across = 0;
        double down = 0;
        bool operator<(const Listed& other) const { return std::tie(i, j) < std::tie(other.i, other.j); }
    };

    // Candidates i < j in gathering order. Two master elements are the
    // template's business; two pictures without text side by side are
    // usually meant.
    void overlap(std::size_t i, std::size_t j) {
        const Candidate& a = candidates_[i];
        const Candidate& b = candidates_[j];
        if (a.from_master && b.from_master) return;
        const double across = std::fmin(a.box.x + a.box.width, b.box.x + b.box.width) - std::fmax(a.box.x, b.box.x);
        const double down = std::fmin(a.box.y + a.box.height, b.box.y + b.box.height) - std::fmax(a.box.y, b.box.y);
        if (!(across > overlap_slack && down > overlap_slack)) return;
        if (!(a.has_text || b.has_text || a.from_master != b.from_master)) return;
        ++overlaps_;
        // Kept: the kMaxOverlapWarnings first pairs in gathering order, the
        // last of them on top of the heap.
        const Listed pair{i, j, across, down};
        if (listed_.size() < kMaxOverlapWarnings) {
            listed_.push_back(pair);
            std::push_heap(listed_.begin(), listed_.end());
        } else if (pair < listed_.front()) {
            std::pop_heap(listed_.begin(), listed_.end());
            listed_.back() = pair;
            std::push_heap(listed_.begin(), listed_.end());
        }
    }

    double width_;
    double height_;
    std::vector<Candidate> candidates_;
    std::vector<std::string> warnings_;
    std::vector<Listed> listed_;  // a max-heap until finish() sorts it
    std::size_t overlaps_ = 0;
};

}  // namespace warning_detail

using namespace warning_detail;

void attach_layout_warnings(core::Json& slides, const core::Json& size) {
    if (!slides.is_array()) return;
    const double slide_width = number_or(field(size, "width"), 960);
    const double slide_height = number_or(field(size, "height"), 540);
    for (core::Json& slide : slides) {
        if (!slide.is_object()) continue;
        SlideReview review(slide_width, slide_height);
        if (const core::Json* shapes = field(slide, "shapes"); shapes != nullptr && shapes->is_array()) {
            for (const core::Json& shape : *shapes) review.shape(shape);
        }
        if (const core::Json* elements = field(slide, "master_elements"); elements != nullptr && elements->is_array()) {
            for (const core::Json& element : *elements) review.master_element(element);
        }
        std::vector<std::string> warnings = review.finish();
        if (!warnings.empty()) slide["layout_warnings"] = std::move(warnings);
    }
}

}  // namespace slide_ops
