// The console's report, keeping each benchmark's real time per iteration so
// that the ratio of two of them can be printed at the end of a run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

class TimeRatioReporter : public benchmark::ConsoleReporter {
   public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                seconds_[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
    }
    // "{label}: {ratio} (target at most {target})" when both ran.
    void print_ratio(const std::string& numerator, const std::string& denominator, const char* label,
                     double target) const {
        const auto top = seconds_.find(numerator);
        const auto bottom = seconds_.find(denominator);
        if (top == seconds_.end() || bottom == seconds_.end() || bottom->second <= 0) return;
        std::printf("%s: %.3f (target at most %.1f)\n", label, top->second / bottom->second, target);
    }

   private:
    std::map<std::string, double> seconds_;
};

}  // namespace bench
