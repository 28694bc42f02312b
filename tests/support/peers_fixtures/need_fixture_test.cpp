// A test that needs the item named by PEER_ITEM, for peers_check.py. Its
// suite is disabled so that the test runs only when the check starts it.
#include "support/peers.h"

#include <cstdlib>
#include <string>

TEST(DISABLED_PeerFixture, needs_the_item) {
    const char* item = std::getenv("PEER_ITEM");
    ASSERT_NE(item, nullptr) << "PEER_ITEM names the item";
    HUB_NEED(std::string(item));
    SUCCEED() << "ran";
}
