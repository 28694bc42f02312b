// A connectors state in an isolated home, with a run time to drive its
// commands and helpers that set up the store, the secrets and the live table.
#pragma once

#include "connectors/connectors_state.h"
#include "connectors/secrets.h"
#include "connectors/store.h"
#include "core/json.h"
#include "runtime/runtime.h"
#include "support/env.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace editing_test {

using core::Json;
using namespace connectors;

class RegistryTest : public testing::Test {
protected:
    RegistryTest() { secrets::testing::reset(); }
    ~RegistryTest() override { secrets::testing::reset(); }

    template <typename T>
    auto run(runtime::Task<T> task) {
        return rt.block_on(std::move(task));
    }

    // A command's answer that must be the settings state.
    Json ok(core::Result<Json> answer) {
        EXPECT_TRUE(answer.ok()) << answer.error();
        return answer.ok() ? std::move(answer).value() : Json();
    }

    void store(const Store& wanted) { ASSERT_TRUE(write_store(wanted).ok()); }

    static StoredConnector named(std::string id, std::string name, Kind kind) {
        StoredConnector connector;
        connector.id = std::move(id);
        connector.name = std::move(name);
        connector.kind = kind;
        return connector;
    }
    static StoredConnector stdio(std::string id, std::string name, std::string command) {
        auto connector = named(std::move(id), std::move(name), Kind::stdio);
        connector.command = std::move(command);
        return connector;
    }
    static StoredConnector http(std::string id, std::string name, std::string url) {
        auto connector = named(std::move(id), std::move(name), Kind::http);
        connector.url = std::move(url);
        return connector;
    }

    static oauth::OAuthTokens tokens(std::string access) {
        oauth::OAuthTokens made;
        made.access_token = std::move(access);
        made.token_endpoint = "https://auth.example.com/token";
        made.client_id = "hub";
        return made;
    }

    // The connector of the state with that id; fails the test without one.
    static Json connector_in(const Json& state, std::string_view id) {
        for (const auto& connector : state.at("connectors")) {
            if (connector.at("id") == id) return connector;
        }
        ADD_FAILURE() << "no connector " << id << " in " << state.dump();
        return Json();
    }

    hubtest::IsolatedHome home;
    runtime::Runtime rt{runtime::RuntimeOptions{2, 4}};
    ConnectorsState state;
};

}  // namespace editing_test
