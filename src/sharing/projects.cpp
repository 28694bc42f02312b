// PENDING
#include "sharing/projects.h"

#include "core/json.h"
