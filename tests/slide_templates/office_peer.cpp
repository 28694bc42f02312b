/*
 * Runs command-line programs as child processes and turns their exit codes and output into plain
 * values for the tests. Each function builds an argument list, hands it to hubtest::run_to_end
 * with a time limit and reads the result in its own way: soffice_convert looks for the files on
 * disk afterwards, unzip_entry and pdf_pages go by the exit code first, and xpath_string takes the
 * output alone. The functions share no state and can be called in any order.
 */
#include "slide_templates/office_peer.h"

#include <atomic>
#include <chrono>
#include <regex>

#include "support/child_process.h"
#include "support/env.h"

namespace slide_templates_test {
namespace {

using namespace std::chrono_literals;

std::string trimmed_output(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

std::vector<std::filesystem::path> soffice_convert(const std::vector<std::filesystem::path>& files,
                                                   const std::string& format, const std::filesystem::path& out_dir) {
    std::filesystem::create_directories(out_dir);
    auto run = [&](const char* profile) {
        std::vector<std::string> args = {
            "soffice",       "-env:UserInstallation=file://" + (out_dir / profile).string(),
            "--headless",    "--convert-to",
            format,          "--outdir",
            out_dir.string()};
        for (const auto& file : files) args.push_back(file.string());
        return hubtest::run_to_end(args, 600s);
    };
    // LibreOffice now and then aborts while it starts a new profile, before
    // it reads a file (seen when several start at once): such a run is made
    // once more in a fresh profile.
    if (run(".lo-profile").exit_code != 0) (void)run(".lo-profile-again");
    std::vector<std::filesystem::path> written;
    // A file counts as converted when its output exists, whatever the exit code was. With the
    // format "pdf", /in/deck.pptx is looked for as deck.pdf in out_dir, so the format doubles as
    // the extension.
    for (const auto& file : files) {
        std::filesystem::path out = out_dir / file.filename();
        out.replace_extension("." + format);
        if (std::filesystem::exists(out)) written.push_back(out);
    }
    return written;
}

std::optional<std::string> unzip_entry(const std::filesystem::path& archive, const std::string& entry) {
    // unzip reads its entry names as patterns; the brackets of
    // "[Content_Types].xml" are escaped.
    const std::string pattern = std::regex_replace(entry, std::regex(R"(([\[\]*?]))"), R"(\$1)");
    // "[Content_Types].xml" has become "\[Content_Types\].xml" by now. With -p the entry's bytes
    // go to standard output without file names around them.
    hubtest::Finished done = hubtest::run_to_end({"unzip", "-p", archive.string(), pattern}, 60s);
    if (done.exit_code != 0) return std::nullopt;
    return done.out;
}

// The exit code is not looked at, so a failed run gives whatever reached the output. Only the end
// of the text is trimmed.
std::string xpath_string(const std::string& xml_text, const std::string& expression) {
    static std::atomic<int> serial{0};
    hubtest::TempDir dir;
    const auto file = dir / ("part" + std::to_string(serial++) + ".xml");
    hubtest::write_file(file, xml_text);
    hubtest::Finished done = hubtest::run_to_end({"xmllint", "--nonet", "--xpath", expression, file.string()}, 60s);
    return trimmed_output(done.out);
}

std::optional<int> pdf_pages(const std::filesystem::path& pdf) {
    hubtest::Finished done = hubtest::run_to_end({"pdfinfo", pdf.string()}, 60s);
    std::smatch match;
    if (done.exit_code != 0 || !std::regex_search(done.out, match, std::regex(R"(Pages:\s+(\d+))"))) {
        return std::nullopt;
    }
    return std::stoi(match[1].str());
}

}  // namespace slide_templates_test
