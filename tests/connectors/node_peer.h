// A Node program of tests/node started by a test as a peer of the Hub: an
// MCP server, an authorization server, a scripted browser. The program
// prints "ready {port}" on a line of its own once it listens.
#pragma once

#include "support/child_process.h"
#include "support/env.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace connectors_test {

// Whether node and the packages of tests/node are there; tests that need a
// Node peer skip without them.
bool node_available();
// The node program, and tests/node (where the peers' scripts and packages are).
std::string node_program();
std::filesystem::path node_dir();

class NodePeer {
public:
    // node {tests/node/script} {args...}, with `env` added to the test's own
    // environment; standard output and error go to files of a fresh folder.
    NodePeer(std::string script, std::vector<std::string> args = {}, std::map<std::string, std::string> env = {});
    NodePeer(const NodePeer&) = delete;
    NodePeer& operator=(const NodePeer&) = delete;

    // Waits for the "ready {port}" line; false when it did not come in time.
    bool wait_ready(std::chrono::milliseconds limit = std::chrono::seconds(30));
    int port() const { return port_; }
    // "http://127.0.0.1:{port}{path}".
    std::string url(std::string_view path = "") const;
    std::string out() const;
    std::string err() const;
    hubtest::Child& child() { return *child_; }

private:
    // Before the child, so that the child is ended before its folder goes.
    hubtest::TempDir folder_;
    std::unique_ptr<hubtest::Child> child_;
    int port_ = 0;
};

// Runs a Node script to its end (a scripted browser, a reference
// computation): its output and exit code.
hubtest::Finished run_node(std::string script, std::vector<std::string> args,
                           std::chrono::milliseconds limit = std::chrono::seconds(60),
                           std::map<std::string, std::string> env = {});

}  // namespace connectors_test
