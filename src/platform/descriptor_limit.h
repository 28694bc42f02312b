// How many files and sockets the Hub may hold open at once.
//
// The soft limit a desktop session starts programs with is often 1,024,
// while the hard limit above it is far higher. Every connection to the local
// HTTP API takes a descriptor, so the Hub lifts its soft limit to the hard
// one at start-up: it then meets a crowd of connections with room to spare
// and sheds the strangers among them (the server's limit on unauthenticated
// connections) long before it runs out.
#pragma once

#include "core/result.h"

#include <cstdint>

namespace platform {

// Raises the soft limit on open descriptors to the hard limit and answers
// the limit now in force. The error names both limits and the system's reason.
core::Result<std::uint64_t> raise_descriptor_limit();

}  // namespace platform
