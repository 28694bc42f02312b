#include "helpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace runtime_test {

}  // namespace runtime_test
