// PENDING
#include "sharing/cache.h"

#include "core/json.h"
