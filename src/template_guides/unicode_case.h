// Full Unicode lower-casing, as template names and placeholder names are
// compared.
#pragma once

#include <string>
#include <string_view>

namespace template_guides {

// The text lower-cased by Unicode's full case mapping (root locale); text
// that is not UTF-8 has its bad bytes replaced first.
std::string lower_unicode(std::string_view text);

}  // namespace template_guides
