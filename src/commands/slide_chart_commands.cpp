/*
 * Reads chart requests from the page and awaits slide_charts for the reply. A render needs a
 * channel to the chart windows, built by channel_of, plus a request that ops_of completes; making
 * chart data from a spec needs neither.
 */
#include "commands/slide_chart_commands.h"

#include "chart_channel/chart_channel.h"
#include "commands/report_commands.h"
#include "popup/app_state.h"
#include "runtime/runtime.h"
#include "slide_charts/slide_charts.h"

namespace commands {
namespace {

// The chart windows as these commands drive them. Start-up may register
// chart_channel::Timings as a managed state (tests do, with short waits);
// without one the waits are those agents are told.
core::Result<chart_channel::Channel> channel_of(const Call& call) {
    popup::AppState* state = TRY(call.state<popup::AppState>(kAppStateName));
    chart_channel::Timings timings;
    // The timings are copied, so the channel keeps its own values for the whole render.
    if (const auto* registered = call.app.states->find<chart_channel::Timings>()) timings = *registered;
    return chart_channel::Channel{popup::App{*call.app.shell, *state}, timings};
}

// Operations keep the order the page listed them in; no "ops" argument gives an empty list.
std::vector<slide_charts::ChartOp> ops_of(const Call& call) {
    std::vector<slide_charts::ChartOp> ops;
    const auto listed = call.args.optional_json("ops");
    if (!listed) return ops;
    // The name is required, as at() throws without it, but the arguments are optional: {"op": "x"}
    // yields "x" with null arguments.
    for (const Json& op : *listed) ops.push_back({op.at("op").get<std::string>(), op.value("args", Json())});
    return ops;
}

}  // namespace

runtime::Task<Outcome> slide_chart_render(Call call) {
    auto channel = channel_of(call);
    if (!channel.ok()) co_return channel.take_error();
    // The fields are filled by position, so this order must follow the declaration of
    // RenderRequest.
    slide_charts::RenderRequest request{call.args.json("chartData"), call.args.number("widthPt"),
                                        call.args.number("heightPt"), call.args.optional_text("chartId"), ops_of(call)};
    auto reply = co_await slide_charts::slide_chart_render(*channel, std::move(request));
    if (!reply.ok()) co_return reply.take_error();
    co_return Answer(std::move(reply).value());
}

runtime::Task<Outcome> slide_chart_from_spec(Call call) {
    auto chart = co_await slide_charts::slide_chart_from_spec(call.args.json("spec"));
    if (!chart.ok()) co_return chart.take_error();
    co_return Answer(std::move(chart).value());
}

}  // namespace commands
