// Pieces of the Slides commit that stand apart from its run: pictures for
// new elements and an edit compiled again against another state of the deck.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gslides/compile.h"
#include "gslides_head/head.h"
#include "pptx_file_head/renderer_windows.h"

namespace gslides_head::commit_steps {

using gslides::compile::CompiledEdit;

// A chart drawn by a renderer window of its own, which is gone afterwards.
struct OneShot {
    pptx_file_head::RenderedPng png;
    std::optional<Json> placed_check;  // the window's report of problems
};

// Fits the chart to the frame, creates and starts a renderer (under
// head().open_lock), renders it at the frame, checks the placed chart and
// closes the window on every way out.
runtime::Task<Outcome<OneShot>> render_once(App app, Json chart_data, Frame frame);

// A picture file's bytes as PNG (a JPEG is converted): 500 "could not read
// {}: {}" or the conversion's message.
runtime::Task<Outcome<std::string>> picture_file_png(std::string path);

// Writes each address into the createImage request of the pending image at
// the same place.
void bind_pictures(CompiledEdit& edit, const std::vector<std::string>& urls);

// The edit compiled again against `deck` (which keeps its changes when it
// compiles), under its first index, with the pictures prepared for its first
// compilation bound to the new createImage requests in order. The message
// when it no longer compiles, or when it now asks for other pictures than
// the ones prepared.
core::Result<CompiledEdit> recompile(Deck& deck, const Json& edit, const CompiledEdit& first,
                                     const std::vector<std::string>& urls);

}  // namespace gslides_head::commit_steps
