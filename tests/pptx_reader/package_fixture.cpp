/*
 * Builds test archives by piping a JSON layout into a Python script, and captures log warnings for
 * the tests. make_zip works in a fresh temporary folder, removes it once done, and reports trouble
 * as a non-fatal test failure with empty bytes. A Warnings object swaps the log sink when built
 * and puts the previous one back when destroyed, so nested objects must end in reverse order.
 */
#include "package_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>

#include "pptx/log.h"

namespace sheetloom_pptx::testing {

namespace fs = std::filesystem;

Bytes read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes make_zip(std::string_view layout_json) {
  std::string dir_template = (fs::temp_directory_path() / "pptx-zip-XXXXXX").string();
  if (!mkdtemp(dir_template.data())) {
    ADD_FAILURE() << "no temporary folder";
    return {};
  }
  const fs::path dir = dir_template;
  const fs::path out = dir / "a.zip";
  const std::string command = "/usr/bin/python3 '" PPTX_READER_TEST_DIR "/tools/make_zip.py' '" + out.string() + "'";
  FILE* pipe = popen(command.c_str(), "w");
  if (!pipe) {
    ADD_FAILURE() << "cannot run " << command;
    fs::remove_all(dir);
    return {};
  }
  std::fwrite(layout_json.data(), 1, layout_json.size(), pipe);
  const int status = pclose(pipe);
  Bytes bytes;
  if (status != 0)
    ADD_FAILURE() << "make_zip.py failed (" << status << ") for " << layout_json;
  else
    bytes = read_bytes(out);
  fs::remove_all(dir);
  return bytes;
}

fs::path corpus_dir() {
  const fs::path dir = fs::path(PPTX_READER_CORPUS_DIR) / "pptx";
  return fs::is_directory(dir) ? dir : fs::path();
}

struct Warnings::State {
  std::mutex mutex;
  std::vector<std::string> texts;
  log::Sink previous;
};

Warnings::Warnings() : state_(std::make_unique<State>()) {
  // The sink captures the State pointer, which stays put on the heap; the mutex guards the list
  // when a warning comes from another thread.
  state_->previous = log::set_sink([state = state_.get()](std::string_view target, std::string_view text) {
    std::lock_guard lock(state->mutex);
    state->texts.push_back(std::string(target) + "|" + std::string(text));
  });
}

Warnings::~Warnings() {
  log::set_sink(std::move(state_->previous));
}

std::vector<std::string> Warnings::texts() const {
  std::lock_guard lock(state_->mutex);
  return state_->texts;
}

}  // namespace sheetloom_pptx::testing
