// PENDING
#include <gtest/gtest.h>
