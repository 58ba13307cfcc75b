#include "NullInputOutput.h"
#include "engine/EventSynthesizer.h"

#include <benchmark/benchmark.h>
#include <future>

namespace brindlewave {
namespace {

// Making and posting events per character, without the 2 ms pauses between chunks: one chunk
// of 16 characters at a time.
void BM_TypeUnicodeTextPerCharacter(benchmark::State& state) {
    auto output = std::make_shared<bench::NullOutputSink>();
    auto synthesizer =
        std::make_shared<EventSynthesizer>(output, std::make_shared<TaskPool>("bench", 1));
    const std::string chunk = "Grüße, world! ✓x"; // 16 UTF-16 units
    for (auto _ : state) {
        synthesizer->typeUnicodeText(chunk, CancellationToken(), [](const std::string&) {});
    }
    state.SetItemsProcessed(state.iterations() * 16);
    state.counters["events/char"] =
        static_cast<double>(output->posted) / static_cast<double>(state.iterations() * 16);
}
BENCHMARK(BM_TypeUnicodeTextPerCharacter);

// A macro of 100 steps without delays: its key taps per step.
void BM_PlayMacroPerStep(benchmark::State& state) {
    auto output = std::make_shared<bench::NullOutputSink>();
    auto synthesizer =
        std::make_shared<EventSynthesizer>(output, std::make_shared<TaskPool>("bench", 1));
    std::vector<MacroStep> steps;
    for (uint16_t i = 0; i < 100; ++i) {
        steps.emplace_back(Uuid::random(), i, ModifierMask::command, 0);
    }
    for (auto _ : state) {
        synthesizer->playMacro(steps, CancellationToken(), [] {});
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_PlayMacroPerStep);

} // namespace
} // namespace brindlewave
