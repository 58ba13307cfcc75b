/*
 * Prints the usual console report and afterwards sets chosen benchmarks beside their floors.
 * ReportRuns stores each result under its benchmark name as it comes in; Finalize, which the
 * library calls after the last one, looks up both names of every figure and prints the ratio.
 */
#pragma once

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace brindlewave::bench {

// The console report, and after it one `RESULT ` line per figure: its time per iteration beside
// a floor measured in the same run, as a ratio.
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    // The benchmark and floor fields are lookup keys and must equal the names the library reports;
    // the two labels are only printed.
    struct Figure {
        std::string label;
        std::string benchmark;
        std::string floor;
        std::string floorLabel;
    };

    RatioReporter(std::vector<Figure> figures, OutputOptions options)
        : ConsoleReporter(options)
        , figures_(std::move(figures)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Aggregates such as a mean over repetitions are left out, and the iteration check
            // keeps the division below from dividing by zero. With repetitions the last run
            // replaces the earlier ones.
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
                Measured& measured = measured_[run.benchmark_name()];
                // The accumulated time is in seconds over all iterations: 0.002 s in 10,000
                // iterations is 200 ns.
                measured.nanoseconds =
                    run.real_accumulated_time * 1e9 / static_cast<double>(run.iterations);
                const auto allocations = run.counters.find("allocs/event");
                // -1 stands for a benchmark without this counter, so that a true count of 0 is
                // still printed.
                measured.allocations =
                    allocations == run.counters.end() ? -1 : allocations->second.value;
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const Figure& figure : figures_) {
            const auto value = measured_.find(figure.benchmark);
            const auto floor = measured_.find(figure.floor);
            if (value == measured_.end() || floor == measured_.end()) {
                continue; // filtered out of this run
            }
            std::printf("RESULT %s: %.1f ns; floor (%s) %.1f ns; ratio %.2f", figure.label.c_str(),
                        value->second.nanoseconds, figure.floorLabel.c_str(),
                        floor->second.nanoseconds,
                        value->second.nanoseconds / floor->second.nanoseconds);
            if (value->second.allocations >= 0) {
                std::printf("; %.2f allocations/event", value->second.allocations);
            }
            std::printf("\n");
        }
        std::fflush(stdout);
    }

private:
    struct Measured {
        double nanoseconds = 0;
        double allocations = -1;
    };

    std::vector<Figure> figures_;
    std::map<std::string, Measured> measured_;
};

} // namespace brindlewave::bench
