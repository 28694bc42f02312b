// PENDING
#include "sharing/proxy.h"

#include "core/json.h"
