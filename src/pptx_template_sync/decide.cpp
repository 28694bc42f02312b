// PENDING: the decision and its names.
#include "pptx_template_sync/decide.h"
