// A private font folder for tests that must not depend on what else the
// machine has installed: symbolic links to chosen Debian font files (and
// the build's fixture fonts) in a fresh temporary folder, removed again
// when the folder goes out of scope.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace sheetloom_fonts::testing {

class FontFolder {
 public:
  explicit FontFolder(const std::vector<std::filesystem::path>& files) {
    std::string pattern = (std::filesystem::temp_directory_path() / "fonts-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    for (const auto& file : files) {
      EXPECT_TRUE(std::filesystem::exists(file)) << file;
      std::filesystem::create_symlink(file, path_ / file.filename());
    }
  }
  ~FontFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  FontFolder(const FontFolder&) = delete;
  FontFolder& operator=(const FontFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The Debian files the matching and fallback tests choose among: the
// metric twins, Inter, DejaVu Sans, the Noto faces for Hebrew and symbols,
// and the bitmap-only colour emoji font that must stay out of the
// catalogue.
inline std::vector<std::filesystem::path> debian_choice_fonts() {
  const std::filesystem::path truetype = "/usr/share/fonts/truetype";
  std::vector<std::filesystem::path> files;
  for (const char* name : {"Carlito-Regular.ttf", "Carlito-Bold.ttf", "Carlito-Italic.ttf", "Carlito-BoldItalic.ttf",
                           "Caladea-Regular.ttf", "Caladea-Bold.ttf"}) {
    files.push_back(truetype / "crosextra" / name);
  }
  for (const char* name : {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf", "LiberationSerif-Regular.ttf",
                           "LiberationSerif-Bold.ttf", "LiberationMono-Regular.ttf"}) {
    files.push_back(truetype / "liberation" / name);
  }
  files.push_back(truetype / "dejavu" / "DejaVuSans.ttf");
  files.push_back(truetype / "dejavu" / "DejaVuSans-Bold.ttf");
  for (const char* name : {"NotoSansHebrew-Regular.ttf", "NotoSansSymbols-Regular.ttf",
                           "NotoSansSymbols2-Regular.ttf", "NotoColorEmoji.ttf"}) {
    files.push_back(truetype / "noto" / name);
  }
  for (const char* name : {"Inter-Regular.otf", "Inter-Bold.otf", "Inter-Italic.otf", "Inter-Light.otf",
                           "Inter-SemiBold.otf"}) {
    files.push_back(std::filesystem::path("/usr/share/fonts/opentype/inter") / name);
  }
  return files;
}

}  // namespace sheetloom_fonts::testing
