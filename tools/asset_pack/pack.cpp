/*
 * Turns a folder of front-end files into a blob of brotli streams and a binary index that says
 * where each stream lies. pack_folder drives the steps: list_files walks the folder and sorts by
 * key, compress_all fills in each file's bytes on several threads, and build_index, on one thread
 * again, lays out blob and records. The sorted file list is the shared state: its order decides
 * blob offsets, page records and hash numbering. Errors met by the workers wait in it until the
 * threads have joined.
 */
#include "asset_pack/pack.h"

#include "assets/index_format.h"
#include "core/files.h"
#include "core/text.h"
#include "crypto/crypto.h"

#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <thread>

namespace asset_pack {
namespace {

namespace fs = std::filesystem;
namespace layout = assets::index_format;

constexpr std::string_view kScriptDirective = "script-src";

struct EncoderDeleter {
    void operator()(BrotliEncoderState* state) const { BrotliEncoderDestroyInstance(state); }
};

// One file on its way through the steps: list_files sets `key` and `path`, then compress_all sets
// `content` and `stored`, or `error` when reading or compressing fails.
struct SourceFile {
    std::string key;
    fs::path path;
    std::string content;
    std::string stored;
    std::optional<core::Error> error;
};

// Interns texts into the index's text pool, so that the directive name and
// a hash shared by several pages are stored once.
class TextPool {
public:
    // Appends the (offset, size) pair of `text` to `out`.
    void put(std::string& out, std::string_view text) {
        // The offset is the pool's size before the text is appended: "/a.js" then "/b.js" get 0
        // and 5, and a second "/a.js" gets 0 again without growing the pool. The narrowing cast
        // relies on build_index, which refuses a pool larger than 32 bits can address.
        auto [it, added] = offsets_.try_emplace(std::string(text), static_cast<std::uint32_t>(bytes_.size()));
        if (added) bytes_ += text;
        layout::put_u32(out, it->second);
        layout::put_u32(out, static_cast<std::uint32_t>(text.size()));
    }
    const std::string& bytes() const { return bytes_; }

private:
    std::map<std::string, std::uint32_t, std::less<>> offsets_;
    std::string bytes_;
};

core::Result<std::vector<SourceFile>> list_files(const fs::path& folder, std::vector<fs::path>& inputs) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return core::fail("not a folder: {}", folder.string());
    inputs.push_back(folder);

    std::vector<SourceFile> files;
    fs::recursive_directory_iterator it(folder, fs::directory_options::follow_directory_symlink, ec);
    // A failure to open the folder or to step onward ends the loop through `ec`; the test after
    // the loop keeps a half-read folder from passing as a complete one.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        if (it->is_directory(ec)) {
            inputs.push_back(path);
            continue;
        }
        if (!it->is_regular_file(ec)) return core::fail("not a regular file: {}", path.string());
        // For the folder "web", the file "web/js/app.js" gets the key "/js/app.js".
        std::string key = "/";
        key += path.lexically_relative(folder).generic_string();
        if (!core::is_valid_utf8(key)) return core::fail("file name is not UTF-8: {}", path.string());
        inputs.push_back(path);
        files.push_back(SourceFile{std::move(key), path, {}, {}, {}});
    }
    if (ec) return core::fail("could not list {}: {}", folder.string(), ec.message());

    std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.key < b.key; });
    return files;
}

// Reads and compresses the files on several threads: at the highest quality
// brotli is slow, and a real front end holds megabytes of scripts and
// WebAssembly.
void compress_all(std::vector<SourceFile>& files, unsigned threads) {
    // hardware_concurrency may return 0 when it cannot tell, hence the floor of 1. The next line
    // avoids idle threads: 8 asked for with 3 files gives 3, and an empty folder still gives 1.
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    threads = std::min<unsigned>(threads, std::max<std::size_t>(1, files.size()));
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        // The atomic counter hands out each index once, so no two threads touch the same element
        // and the vector needs no lock; its size must not change meanwhile.
        for (std::size_t i = next++; i < files.size(); i = next++) {
            SourceFile& file = files[i];
            auto content = core::read_file(file.path);
            if (!content) {
                file.error = content.take_error();
                continue;
            }
            file.content = std::move(content).value();
            auto stored = brotli_encode(file.content);
            if (!stored) {
                file.error = core::fail("{}: {}", file.path.string(), stored.error());
                continue;
            }
            file.stored = std::move(stored).value();
        }
    };
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread works too. All must be joined before returning, since
    // `work` refers to locals of this call.
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& thread : pool) thread.join();
}

bool is_script(std::string_view key) { return key.ends_with(".js") || key.ends_with(".mjs"); }
bool is_page(std::string_view key) { return key.ends_with(".html"); }

core::Result<std::string> build_index(const std::vector<SourceFile>& files, std::string& blob) {
    struct Page {
        std::string_view key;
        std::vector<std::string> hashes;
    };
    std::vector<std::string> global_hashes;
    std::vector<Page> pages;  // in key order, since the files are
    for (const SourceFile& file : files) {
        // Hashes cover the decoded content, not the brotli stream, because a browser checks the
        // script text itself.
        if (is_script(file.key)) global_hashes.push_back(hash_source(file.content));
        if (is_page(file.key)) {
            Page page{file.key, {}};
            for (const std::string_view script : inline_scripts(file.content)) {
                page.hashes.push_back(hash_source(script));
            }
            pages.push_back(std::move(page));
        }
    }

    TextPool texts;
    std::string records;
    blob.clear();
    for (const SourceFile& file : files) {
        texts.put(records, file.key);
        layout::put_u64(records, blob.size());
        layout::put_u64(records, file.stored.size());
        layout::put_u64(records, file.content.size());
        blob += file.stored;
    }
    // Numbers the hashes as one list, global ones first. With 3 global hashes and pages holding 2,
    // 0 and 1, the pages start at 3, 5 and 5 and the total is 6. The loops that call put_hash
    // below must keep this order, or pages would point at the wrong hashes.
    std::size_t hash_count = global_hashes.size();
    for (const Page& page : pages) {
        texts.put(records, page.key);
        layout::put_u32(records, static_cast<std::uint32_t>(hash_count));
        layout::put_u32(records, static_cast<std::uint32_t>(page.hashes.size()));
        hash_count += page.hashes.size();
    }
    const auto put_hash = [&](std::string_view source) {
        texts.put(records, kScriptDirective);
        texts.put(records, source);
    };
    for (const std::string& hash : global_hashes) put_hash(hash);
    for (const Page& page : pages) {
        for (const std::string& hash : page.hashes) put_hash(hash);
    }

    if (texts.bytes().size() > UINT32_MAX || files.size() > UINT32_MAX) {
        return core::fail("the front end is too large for the index");
    }
    // The header is put together last because its counts and the pool size are known only now.
    // Text offsets count from the start of the pool, which comes after all records.
    std::string index(layout::kMagic);
    layout::put_u32(index, layout::kVersion);
    layout::put_u32(index, static_cast<std::uint32_t>(files.size()));
    layout::put_u32(index, static_cast<std::uint32_t>(pages.size()));
    layout::put_u32(index, static_cast<std::uint32_t>(hash_count));
    layout::put_u32(index, static_cast<std::uint32_t>(global_hashes.size()));
    layout::put_u32(index, static_cast<std::uint32_t>(texts.bytes().size()));
    index += records;
    index += texts.bytes();
    return index;
}

}  // namespace

core::Result<std::string> brotli_encode(std::string_view bytes) {
    // The streaming encoder, not BrotliEncoderCompress: the one-shot call
    // writes an empty file as a bare stream with a 16-bit window, and every
    // stream of the table should announce the same window.
    std::unique_ptr<BrotliEncoderState, EncoderDeleter> encoder(BrotliEncoderCreateInstance(nullptr, nullptr, nullptr));
    if (!encoder) return core::fail("out of memory for the brotli encoder");
    BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_QUALITY, kBrotliQuality);
    BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_LGWIN, kBrotliWindowBits);
    BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_MODE, BROTLI_MODE_GENERIC);
    BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_SIZE_HINT,
                              static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), UINT32_MAX)));

    // The floor of 64 keeps the buffer from starting empty, which doubling could never grow; the
    // library's bound is 0 for sizes it cannot represent.
    std::string out(std::max<std::size_t>(BrotliEncoderMaxCompressedSize(bytes.size()), 64), '\0');
    std::size_t available_in = bytes.size();
    auto next_in = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t written = 0;
    // One FINISH call need not drain the encoder, so it is repeated until the stream is complete.
    // The input cursor carries over between calls, while the output pointer is recomputed because
    // resize may move the buffer.
    while (!BrotliEncoderIsFinished(encoder.get())) {
        if (written == out.size()) out.resize(out.size() * 2);
        std::size_t available_out = out.size() - written;
        auto next_out = reinterpret_cast<std::uint8_t*>(out.data() + written);
        if (!BrotliEncoderCompressStream(encoder.get(), BROTLI_OPERATION_FINISH, &available_in, &next_in,
                                         &available_out, &next_out, nullptr)) {
            return core::fail("brotli could not compress {} bytes", bytes.size());
        }
        written = out.size() - available_out;
    }
    out.resize(written);
    return out;
}

std::string hash_source(std::string_view bytes) {
    return "'sha256-" + crypto::base64_encode(crypto::sha256(bytes)) + "'";
}

core::Result<Packed> pack_folder(const fs::path& folder, unsigned threads) {
    Packed packed;
    auto files = TRY(list_files(folder, packed.inputs));
    compress_all(files, threads);
    for (SourceFile& file : files) {
        // Reports the first failure in key order, whichever thread failed first, and stops before
        // a file without a stream reaches the index.
        if (file.error) return std::move(*file.error);
        packed.decoded_bytes += file.content.size();
    }
    packed.index = TRY(build_index(files, packed.blob));
    packed.file_count = files.size();
    return packed;
}

std::string dependency_file(const fs::path& target, const std::vector<fs::path>& inputs) {
    const auto escape = [](const std::string& path) {
        std::string out;
        for (const char c : path) {
            if (c == ' ' || c == '#') out += '\\';
            if (c == '$') out += '$';
            out += c;
        }
        return out;
    };
    std::string text = escape(target.string()) + ":";
    for (const fs::path& input : inputs) text += " \\\n  " + escape(input.string());
    text += "\n";
    return text;
}

}  // namespace asset_pack
