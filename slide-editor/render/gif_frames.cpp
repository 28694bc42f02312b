/*
 * Reads a GIF from memory through giflib and composes its frames, one per call, onto a single RGBA
 * screen. `open` checks the screen size and keeps the reader in a heap-held state. `next` walks
 * the records in file order, gathers control blocks into `pending`, and at an image record undoes
 * the previous frame's area as its disposal asks before drawing the new rows. Reading goes
 * forwards, so returning to an earlier frame means opening again. The trailer or the first failure
 * sets `ended`, after which `next` gives nothing.
 */
#include "render/gif_frames.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace sheetloom_render::gif {

namespace {

// `at` starts at 0 and grows by no more than what is left, so it stays within `bytes.size()` and
// the subtraction in `read_bytes` cannot wrap.
struct Cursor {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

// giflib's input callback: copies what is left, up to `len` bytes.
int read_bytes(GifFileType* file, GifByteType* out, int len) {
  auto* cursor = static_cast<Cursor*>(file->UserData);
  if (len <= 0) return 0;
  // At the end of the input `n` is 0; giflib takes a short count as a read error, so a truncated
  // file ends the frames.
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(len), cursor->bytes.size() - cursor->at);
  std::memcpy(out, cursor->bytes.data() + cursor->at, n);
  cursor->at += n;
  return static_cast<int>(n);
}

// What a graphic control block says about the frame after it.
struct Control {
  int disposal = DISPOSAL_UNSPECIFIED;
  int transparent = NO_TRANSPARENT_COLOR;
  std::uint32_t delay_ms = 0;
};

// Interlaced frames store rows in four passes: start rows and steps.
constexpr int kPassStart[] = {0, 4, 2, 1};
constexpr int kPassStep[] = {8, 8, 4, 2};

}  // namespace

struct Frames::State {
  Cursor cursor;
  // Owned: the destructor closes it, also when `open` gives up after a successful `DGifOpen`.
  GifFileType* file = nullptr;
  // Has its sides from `open` on, but its pixels stay empty until the first `draw`.
  sheetloom_image::Image screen;
  sheetloom_image::Image saved;  // the screen to restore after a "previous" frame
  Control pending;
  // The previous frame's area and disposal, applied before the next frame.
  int dispose = DISPOSAL_UNSPECIFIED;
  // Stored as the file gives them, so the area may reach past the screen; `dispose_previous` clips
  // it.
  int left = 0, top = 0, width = 0, height = 0;
  bool ended = false;

  ~State() {
    int error = 0;
    if (file != nullptr) DGifCloseFile(file, &error);
  }

  bool read_extension();
  bool draw();
  void dispose_previous();
  std::optional<Frame> next();
};

bool Frames::State::read_extension() {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(file, &code, &block) != GIF_OK) return false;
  // giflib puts the sub-block's length in byte 0 and its data after it; a control block needs four
  // data bytes.
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
    GraphicsControlBlock gcb;
    if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) {
      pending.disposal = gcb.DisposalMode;
      pending.transparent = gcb.TransparentColor;
      // giflib counts delays in hundredths of a second: 7 becomes 70 ms.
      pending.delay_ms = static_cast<std::uint32_t>(std::max(0, gcb.DelayTime)) * 10;
    }
  }
  // The remaining sub-blocks must be read up to the terminator, where `block` becomes null, or the
  // next record would be looked for inside this one.
  while (block != nullptr)
    if (DGifGetExtensionNext(file, &block) != GIF_OK) return false;
  return true;
}

void Frames::State::dispose_previous() {
  if (dispose == DISPOSE_BACKGROUND) {
    // Cleared to transparent, as viewers show the background.
    for (int y = std::max(top, 0); y < std::min<std::int64_t>(std::int64_t{top} + height, screen.height); ++y) {
      const int x0 = std::max(left, 0);
      // The sum is taken in 64 bits so it cannot overflow. On a screen 10 wide, left 4 and width
      // 20 clear columns 4 to 9; left 12 gives x1 = 10 and clears nothing.
      const auto x1 = static_cast<int>(std::min<std::int64_t>(std::int64_t{left} + width, screen.width));
      if (x1 <= x0) break;
      std::uint8_t* row = screen.rgba.data() + (std::size_t(y) * screen.width + x0) * 4;
      std::fill(row, row + std::size_t(x1 - x0) * 4, 0);
    }
  } else if (dispose == DISPOSE_PREVIOUS && !saved.rgba.empty()) {
    screen.rgba = saved.rgba;
  }
}

bool Frames::State::draw() {
  const GifImageDesc& desc = file->Image;
  // A frame's own colour table takes the place of the file's shared one.
  const ColorMapObject* colours = desc.ColorMap != nullptr ? desc.ColorMap : file->SColorMap;
  if (colours == nullptr || colours->Colors == nullptr || desc.Width <= 0 || desc.Height <= 0) return false;
  if (screen.rgba.empty()) screen.rgba.assign(std::size_t{screen.width} * screen.height * 4, 0);
  // Must come before the lines below: it needs the previous frame's area, which they overwrite,
  // and the copy in `saved` has to show the screen with that frame already disposed of.
  dispose_previous();
  if (pending.disposal == DISPOSE_PREVIOUS) saved.rgba = screen.rgba;
  dispose = pending.disposal;
  left = desc.Left;
  top = desc.Top;
  width = desc.Width;
  height = desc.Height;

  std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
  const int passes = desc.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int step = desc.Interlace ? kPassStep[pass] : 1;
    // Rows arrive in pass order. A frame 10 rows high gets 0, 8, then 4, then 2, 6, then 1, 3, 5,
    // 7, 9.
    for (int y = desc.Interlace ? kPassStart[pass] : 0; y < desc.Height; y += step) {
      // Rows outside the screen are decoded as well, since the compressed data can only be read in
      // sequence.
      if (DGifGetLine(file, line.data(), desc.Width) != GIF_OK) return false;
      const std::int64_t row = std::int64_t{desc.Top} + y;
      if (row < 0 || row >= screen.height) continue;
      for (int x = 0; x < desc.Width; ++x) {
        const std::int64_t column = std::int64_t{desc.Left} + x;
        if (column >= screen.width) break;
        const int index = line[std::size_t(x)];
        // Skipped pixels keep what the screen held. Without a transparent colour the value is -1,
        // which no index equals.
        if (column < 0 || index == pending.transparent || index >= colours->ColorCount) continue;
        const GifColorType& c = colours->Colors[index];
        std::uint8_t* px = screen.rgba.data() + (std::size_t(row) * screen.width + std::size_t(column)) * 4;
        px[0] = c.Red;
        px[1] = c.Green;
        px[2] = c.Blue;
        px[3] = 255;
      }
    }
  }
  return true;
}

std::optional<Frame> Frames::State::next() {
  while (!ended) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(file, &record) != GIF_OK || record == TERMINATE_RECORD_TYPE) break;
    if (record == EXTENSION_RECORD_TYPE) {
      if (!read_extension()) break;
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(file) != GIF_OK || !draw()) break;
    // The delay is copied before `pending` is reset, and the reset keeps one frame's control block
    // from affecting the next.
    const Frame frame{&screen, pending.delay_ms};
    pending = Control{};
    return frame;
  }
  ended = true;
  return std::nullopt;
}

Frames::Frames(std::unique_ptr<State> state) : state_(std::move(state)) {}
Frames::Frames(Frames&&) noexcept = default;
Frames& Frames::operator=(Frames&&) noexcept = default;
// Defined here, where `State` is complete, because `unique_ptr` needs the full type to delete it.
Frames::~Frames() = default;

std::optional<Frames> Frames::open(std::span<const std::uint8_t> bytes) {
  auto state = std::make_unique<State>();
  state->cursor.bytes = bytes;
  int error = 0;
  // `DGifOpen` reads the header at once, so the cursor's bytes are set first. giflib keeps the
  // cursor's address, which stays valid when a `Frames` is moved because the state is on the heap.
  state->file = DGifOpen(&state->cursor, read_bytes, &error);
  if (state->file == nullptr) return std::nullopt;
  const auto w = static_cast<std::uint32_t>(std::max(0, state->file->SWidth));
  const auto h = static_cast<std::uint32_t>(std::max(0, state->file->SHeight));
  // 4096 × 4096 is exactly the limit and passes; 5000 × 4000 is refused.
  if (w == 0 || h == 0 || std::uint64_t{w} * h > kMaxScreenPixels) return std::nullopt;
  state->screen.width = w;
  state->screen.height = h;
  return Frames(std::move(state));
}

// This and the two methods below dereference `state_`, so they must not be called on a moved-from
// `Frames`.
std::uint32_t Frames::width() const { return state_->screen.width; }
std::uint32_t Frames::height() const { return state_->screen.height; }
std::optional<Frame> Frames::next() { return state_->next(); }

}  // namespace sheetloom_render::gif
