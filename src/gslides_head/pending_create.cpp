// Placeholder until creation lands.
#include "gslides_head/create.h"
#include "runtime/runtime.h"

namespace gslides_head {
// Answers the deck creation calls without doing any work: the template services passed in are
// dropped, and the four calls that return an outcome fail with 501 "pending" whatever their
// arguments are.
void set_template_services(TemplateServices) {}
// Stays false even after set_template_services, which keeps nothing.
bool has_template_services() { return false; }
Outcome<Json> created_deck(const Json&, std::string_view) { return Failure{501, "pending"}; }
runtime::Task<Outcome<Json>> create(App, std::string) { co_return Failure{501, "pending"}; }
runtime::Task<Outcome<Json>> create_from_template(App, std::string, std::optional<std::string>,
                                                  std::optional<std::string>) {
    co_return Failure{501, "pending"};
}
runtime::Task<Outcome<Json>> open_preview(std::optional<std::uint32_t>, App, const pptx_preview::App&, std::string) {
    co_return Failure{501, "pending"};
}
}  // namespace gslides_head
