// What a check with another program needs: a program, a font or data file,
// an npm package, a Python module or a folder of the shared corpus. Every
// item is listed once, with what provides it, in tests/support/peers.tsv;
// the same table serves the Python and Node tests (peers.py, peers.mjs) and
// CMake (cmake/Peers.cmake).
//
// A test names what it needs first thing:
//     HUB_NEED("soffice", "corpus/pptx");
// When an item is missing the test is skipped with a text naming the item
// and its installer ("soffice is missing: scripts/install-deps.sh installs
// libreoffice-impress-nogui"), and with HUB_REQUIRE_PEERS=1 in the
// environment (CI) it fails with that text instead. An item the table does
// not list always fails.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace peers {

struct Missing {
    std::string text;
    // Not in the table: a mistake in the test, never a skip.
    bool unknown = false;
};

// HUB_REQUIRE_PEERS=1: a missing item is a failure.
bool required();

// The first missing item of `items`, or nothing when all are here. A shared
// folder that holds no file counts as missing.
std::optional<Missing> missing(std::initializer_list<std::string_view> items);

// The shared folder (HUB_SHARED_DIR in the environment, else the one the
// build was configured with) and an item of it ("corpus/pptx").
std::filesystem::path shared_dir();
std::filesystem::path shared(std::string_view item);

// tests/node, where `npm ci` installs the Node packages (HUB_NODE_DIR in the
// environment overrides it).
std::filesystem::path node_dir();

// The shared corpus's presentations (.pptx, .pptm, .ppsx, .potx), sorted.
std::vector<std::filesystem::path> corpus_decks();

// The corpus decks that are not packages at all, which every reader must
// refuse (tests/support/corpus_non_packages.txt), by file name.
bool known_non_package(const std::filesystem::path& deck);

// Files of a shared folder whose extension (".emf") is one of `extensions`,
// compared without case, sorted.
std::vector<std::filesystem::path> shared_files(std::string_view folder,
                                                std::initializer_list<std::string_view> extensions);

}  // namespace peers

#define HUB_NEED(...)                                                             \
    if (const auto hub_missing_peer_ = ::peers::missing({__VA_ARGS__}); !hub_missing_peer_) { \
    } else if (::peers::required() || hub_missing_peer_->unknown)                  \
        FAIL() << hub_missing_peer_->text;                                        \
    else                                                                          \
        GTEST_SKIP() << hub_missing_peer_->text
