/*
 * Opens a path once, judges it by its descriptor and reads the number of bytes fstat reported,
 * handing them back with an error text that is empty on success.
 */
#include "file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace slide_editor {

FileRead read_regular_file(const std::string& path) {
  FileRead read;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    read.error = std::strerror(errno);
    return read;
  }
  read.opened = true;
  // Closes the descriptor on every return below, so the error paths need no close of their own.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    read.error = std::strerror(errno);
    return read;
  }
  if (!S_ISREG(info.st_mode)) {
    read.error = S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a file";
    return read;
  }
  // A regular file never blocks; the flag only mattered while opening.
  (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  read.bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < read.bytes.size()) {
    const ssize_t n = ::read(fd, read.bytes.data() + done, read.bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      read.error = std::strerror(errno);
      return read;
    }
    // The file ended before the size fstat gave; done stays short and the check after the loop
    // reports it.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done != read.bytes.size()) read.error = "it could not be read to its end";
  return read;
}

}  // namespace slide_editor
