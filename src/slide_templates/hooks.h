// What the templates store registers with the modules below it at start-up:
// the Google heads' template lookups and origins, the slide renderer's
// template decks, the sharing run's templates step, and what happens to
// templates when a chart default is removed.
#pragma once

namespace sharing {
class Sharing;
}

namespace slide_templates {

// Registers the store's services for the whole process.
void install(sharing::Sharing& sharing);
// Withdraws what install registered with the Google heads, the slide
// renderer and the chart defaults, before the run ends.
void uninstall();

}  // namespace slide_templates
