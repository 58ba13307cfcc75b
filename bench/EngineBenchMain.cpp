/*
 * Runs the registered benchmarks and has a RatioReporter set both decision benchmarks beside
 * BM_DecisionFloor. The strings must match the registered function names exactly, since a figure
 * whose names are not among the results prints no RESULT line.
 */
#include "RatioReporter.h"

#include <unistd.h>

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const std::string floor = "snapshot read and lookup";
    brindlewave::bench::RatioReporter reporter(
        {
            {"decision, unmatched key", "BM_DecisionUnmatchedKey", "BM_DecisionFloor", floor},
            {"decision, remapped key", "BM_DecisionRemappedKey", "BM_DecisionFloor", floor},
        },
        // Colours only for a terminal: the RESULT lines are read by scripts.
        isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Color
                              : benchmark::ConsoleReporter::OO_None);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
