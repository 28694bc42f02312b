// The deck model: a Slides presentation as plain records, read from the
// Slides API's whole-presentation reply. Reading is a pure function of the
// reply and never fails: a missing key, or one of the wrong JSON type, takes
// its default. Records own all they hold, so a copy edits apart from its
// original: the compiler edits a copy while the cached deck stays as read
// (slides are shared until written, see Slides).
#pragma once

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json.h"
#include "gslides/brand.h"
#include "slide_ops/frames.h"

namespace gslides::model {

// Where an element sits: x, y, width and height in whole EMU, the upright box
// before the element's rotation about its centre.
using Frame = slide_ops::EmuFrame;

inline constexpr double kEmuPerPoint = 12700;
inline constexpr double kEmuPerPixel = 9525;

// An element's own (unscaled) size in EMU.
struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

// The Slides API's affine transform: a point (u, v) of the element's own box
// lands on the page at (scale_x·u + shear_x·v + translate_x,
// shear_y·u + scale_y·v + translate_y); translations in EMU.
struct Affine {
    double scale_x = 1;
    double shear_x = 0;
    double shear_y = 0;
    double scale_y = 1;
    double translate_x = 0;
    double translate_y = 0;

    // A `transform` object (null or absent: the identity).
    static Affine from(const core::Json* transform);

    // This transform applied after `local`: how a group member's own
    // transform reaches the page through its group's.
    Affine then(const Affine& local) const;
    // The frame an element of own size (w, h) fills under this transform.
    Frame frame(double width, double height) const;
    // The transform that puts an element of own size (w, h) into `frame`,
    // keeping this transform's rotation.
    Affine placing(const Frame& frame, double width, double height) const;
    // Degrees, counter-clockwise on screen as Google turns them.
    double rotation() const;

    // The Slides API's transform object, translations in whole EMU.
    core::Json to_json() const;

    bool operator==(const Affine&) const = default;
};

struct Paragraph {
    std::string text;  // without trailing line feeds
    std::uint64_t level = 0;
    std::optional<std::string> bullet;
    std::optional<double> size_pt;  // of the first non-blank run
    bool operator==(const Paragraph&) const = default;
};

struct TableCell {
    std::string text;
    std::uint64_t row_span = 1;
    std::uint64_t column_span = 1;
    // Under another cell's merge, or a position no cell of the reply fills.
    bool covered = false;
    bool operator==(const TableCell&) const = default;
};

struct Table {
    std::vector<std::vector<TableCell>> cells;
    std::uint64_t rows = 0;
    std::uint64_t columns = 0;
    bool operator==(const Table&) const = default;
};

struct Element {
    std::string object_id;
    std::string title;
    std::string description;
    // placeholder, text_box, shape, picture, group, line, table,
    // sheets_chart, video, word_art or other; footer for a placeholder drawn
    // by a slide's layout or master.
    std::string kind;
    std::optional<std::string> shape_type;  // kind "shape" only
    std::optional<std::string> placeholder_type;
    std::uint64_t placeholder_index = 0;
    std::optional<Size> size;
    Affine affine;  // to the page, through the element's groups
    std::optional<Frame> frame;
    bool frame_from_layout = false;
    double rotation = 0;  // degrees
    std::vector<Paragraph> paragraphs;
    std::optional<double> inherited_size_pt;
    std::vector<Element> children;
    std::optional<Table> table;
    std::optional<std::string> content_url;
    std::optional<std::string> source_url;

    // What agents see of the element, members by key in byte order.
    core::Json to_json() const;

    bool operator==(const Element&) const = default;
};

// A decoration a slide's layout or master draws behind it.
struct MasterElement {
    Element element;
    std::string source;  // "layout" or "master"
    bool operator==(const MasterElement&) const = default;
};

struct Page {
    std::string object_id;
    std::uint64_t number = 0;  // from 1
    std::optional<std::string> layout_object_id;
    std::vector<Element> elements;
    std::string notes;
    bool has_notes = false;
    std::optional<std::string> notes_object_id;
    std::vector<MasterElement> master_elements;
    std::string signature;
    bool operator==(const Page&) const = default;
};

struct LayoutPlaceholder {
    std::string object_id;
    std::string type = "BODY";
    std::uint64_t index = 0;
    std::optional<Frame> frame;
    bool operator==(const LayoutPlaceholder&) const = default;
};

struct Layout {
    std::string object_id;
    std::string name;
    std::string display_name;
    std::vector<LayoutPlaceholder> placeholders;
    bool operator==(const Layout&) const = default;
};

// A deck's slides in order. Copies of a deck share the slides neither has
// changed: a slide is cloned the first time one of them writes to it, so a
// copy costs a pointer per slide and the compiler's copy before every edit
// stays cheap. Reading gives const pages; edit() is the one way to change one.
class Slides {
    using Shared = std::shared_ptr<const Page>;

public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using iterator_concept = std::random_access_iterator_tag;
        using value_type = Page;
        using difference_type = std::ptrdiff_t;
        using pointer = const Page*;
        using reference = const Page&;

        const_iterator() = default;
        explicit const_iterator(std::vector<Shared>::const_iterator at) : at_(at) {}
        reference operator*() const { return **at_; }
        pointer operator->() const { return at_->get(); }
        reference operator[](difference_type n) const { return *at_[n]; }
        const_iterator& operator++() { return ++at_, *this; }
        const_iterator operator++(int) { return const_iterator(at_++); }
        const_iterator& operator--() { return --at_, *this; }
        const_iterator operator--(int) { return const_iterator(at_--); }
        const_iterator& operator+=(difference_type n) { return at_ += n, *this; }
        const_iterator& operator-=(difference_type n) { return at_ -= n, *this; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.at_ - b.at_; }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;
        friend auto operator<=>(const const_iterator&, const const_iterator&) = default;

    private:
        std::vector<Shared>::const_iterator at_;
    };
    using iterator = const_iterator;

    std::size_t size() const { return pages_.size(); }
    bool empty() const { return pages_.empty(); }
    const Page& operator[](std::size_t index) const { return *pages_[index]; }
    const Page& at(std::size_t index) const { return *pages_.at(index); }
    const Page& front() const { return *pages_.front(); }
    const Page& back() const { return *pages_.back(); }
    const_iterator begin() const { return const_iterator(pages_.begin()); }
    const_iterator end() const { return const_iterator(pages_.end()); }

    void reserve(std::size_t count) { pages_.reserve(count); }
    void push_back(Page page) { pages_.push_back(std::make_shared<Page>(std::move(page))); }
    // `page` becomes the slide at `index` (at most size()).
    void insert(std::size_t index, Page page);
    void erase(std::size_t index);
    // The slide at `from` taken out and put back at `to`, both positions in
    // the order before the move.
    void move(std::size_t from, std::size_t to);
    // The slide at `index` to change, first cloned when another copy of the
    // deck still holds it. A deck read by several threads at once is only
    // read; copies are made and edited by one thread each.
    Page& edit(std::size_t index);

    // Equal pages in the same order.
    bool operator==(const Slides& other) const;

private:
    std::vector<Shared> pages_;
};

inline constexpr std::int64_t kDefaultWidth = 9144000;   // 960 px
inline constexpr std::int64_t kDefaultHeight = 5143500;  // 540 px

struct Deck {
    std::string id;
    std::string title;
    std::optional<std::string> revision_id;
    std::int64_t width = kDefaultWidth;
    std::int64_t height = kDefaultHeight;
    Slides slides;
    std::vector<Layout> layouts;
    brand::Brand brand;

    // The first slide with this object id.
    const Page* page(std::string_view object_id) const;
    // {"height", "width"} in whole pixels, as floating numbers.
    core::Json size_px() const;

    bool operator==(const Deck&) const = default;
};

// Lookups by object id that accept a std::string_view.
struct IdHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
};
template <typename T>
using IdMap = std::unordered_map<std::string, T, IdHash, std::equal_to<>>;

// The frames of the top-level elements of the layouts and masters that have
// a size; a master's entry replaces a layout's of the same id.
using FrameTable = IdMap<Frame>;

// The text size of a design element and the placeholder it inherits from.
struct SizeEntry {
    std::optional<double> size_pt;
    std::optional<std::string> parent;
};
using SizeTable = IdMap<SizeEntry>;

// The whole presentation reply as a deck.
Deck deck(const core::Json& reply);

// The two tables of a reply's layouts and masters.
FrameTable frame_table(const core::Json& reply);
SizeTable size_table(const core::Json& reply);

// A Slides dimension {magnitude, unit} in EMU; nothing without a numeric magnitude.
std::optional<double> emu(const core::Json* dimension);

// The paragraphs of a shape's or a table cell's `text` (null: none).
std::vector<Paragraph> text_of(const core::Json* text);

// One page element, placed under `parent`.
Element element(const core::Json& page_element, const Affine& parent, const FrameTable& frames, const SizeTable& sizes);

Table parse_table(const core::Json& table);
// The table's width and height in EMU from its column widths and row heights.
std::optional<Size> table_size(const core::Json& table);

// What the slide's layout and master draw behind it, with their sources.
std::vector<MasterElement> master_elements(const core::Json& reply, const core::Json& slide, const FrameTable& frames,
                                           const SizeTable& sizes);

// The text of the slide's speaker notes.
std::string notes_text(const core::Json& slide);

// A copy of `value` without the "contentUrl" members, at any depth: the
// picture addresses Google signs anew on every read.
core::Json strip(const core::Json& value);
// 16 lower-case hex digits that change whenever the value changes, picture
// addresses aside.
std::string signature(const core::Json& value);
// The same, writing through `scratch` so a caller signing many values
// reuses one buffer.
std::string signature(const core::Json& value, std::string& scratch);

// A design element's label and the frame of its own size and transform;
// nothing when its size is incomplete.
std::optional<std::pair<std::string, Frame>> master_element_box(const core::Json& page_element);

// Rounds to a whole EMU, halves away from zero; values beyond the 64-bit
// range are held at its ends, and NaN gives 0.
std::int64_t round_emu(double value);

}  // namespace gslides::model
