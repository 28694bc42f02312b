/*
 * Starts Node scripts for tests, either as a background peer or as a run to its end. Both ways
 * build their command line in node_command. A peer writes its output to files in its own folder;
 * wait_ready polls that output for the announced port, and only then does url() give a usable
 * address.
 */
#include "connectors/node_peer.h"

#include "support/env.h"

#include <regex>
#include <thread>

namespace connectors_test {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> node_command(const std::string& script, std::vector<std::string> args,
                                      const std::map<std::string, std::string>& env) {
    std::vector<std::string> command{"/usr/bin/env"};
    // The env program sets NAME=value words before running the rest, so {"A": "1"} gives:
    // /usr/bin/env A=1 node script. Other variables are inherited.
    for (const auto& [name, value] : env) command.push_back(name + "=" + value);
    command.push_back(node_program());
    command.push_back((node_dir() / script).string());
    for (auto& arg : args) command.push_back(std::move(arg));
    return command;
}

}  // namespace

std::string node_program() { return HUB_NODE_PROGRAM; }
fs::path node_dir() { return HUB_NODE_TESTS_DIR; }

bool node_available() {
    // An empty program path is ruled out first, and the SDK's folder stands for installed
    // packages.
    return !node_program().empty() && fs::exists(node_program()) &&
           fs::exists(node_dir() / "node_modules" / "@modelcontextprotocol" / "sdk");
}

NodePeer::NodePeer(std::string script, std::vector<std::string> args, std::map<std::string, std::string> env) {
    hubtest::ChildStreams streams;
    streams.out = folder_ / "out.txt";
    streams.err = folder_ / "err.txt";
    child_ = std::make_unique<hubtest::Child>(node_command(script, std::move(args), env), streams);
}

bool NodePeer::wait_ready(std::chrono::milliseconds limit) {
    // The line break after the digits is required: output caught halfway, such as "ready 80" of
    // "ready 8080", must not be taken for a port.
    static const std::regex ready(R"((?:^|\n)ready (\d+)\r?\n)");
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // The whole file is read again each round, so a line written in pieces is found once
        // complete.
        const auto text = out();
        std::smatch match;
        if (std::regex_search(text, match, ready)) {
            port_ = std::stoi(match[1].str());
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string NodePeer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::string NodePeer::out() const { return hubtest::read_file(folder_ / "out.txt"); }
std::string NodePeer::err() const { return hubtest::read_file(folder_ / "err.txt"); }

hubtest::Finished run_node(std::string script, std::vector<std::string> args, std::chrono::milliseconds limit,
                           std::map<std::string, std::string> env) {
    return hubtest::run_to_end(node_command(script, std::move(args), env), limit);
}

}  // namespace connectors_test
