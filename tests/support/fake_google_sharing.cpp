// PENDING: the sharing routes of the fake service.
#include "support/fake_google_state.h"
