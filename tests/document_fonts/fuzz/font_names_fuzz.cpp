// FreeType's reading of the naming table on any bytes a font folder may
// hold: a font, a collection with faces anywhere, or garbage. It must end,
// stay inside the bytes and give UTF-8 names (or none), and a file read
// through its descriptor, a window at a time, must give what its bytes give.
// A name record's bytes decode to UTF-8 on every platform.
#include "core/text.h"
#include "document_fonts/font_names.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// One file in memory for every input, rewritten each time.
int input_file(std::string_view bytes) {
    static const int fd = ::memfd_create("font", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0) fault("no memory file");
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (wrote <= 0) fault("could not write the memory file");
        done += static_cast<std::size_t>(wrote);
    }
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const document_fonts::FontNameReader reader;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto names = reader.family_names(bytes);
    if (names) {
        for (const std::string& name : *names) {
            if (!core::is_valid_utf8(name)) fault("a family name that is not UTF-8");
        }
    }
    if (reader.family_names_of_file(input_file(bytes), size) != names) fault("the file and its bytes differ");
    if (size >= 1) {
        const std::string decoded = document_fonts::decode_name_record(data[0] % 5, bytes.substr(1));
        if (!core::is_valid_utf8(decoded)) fault("a decoded record that is not UTF-8");
    }
    return 0;
}
