// The store rebuilds the snapshot after every edit and decodes the whole document at start and on
// import, so both must stay fast for a large rule list.
#include "engine/EventTapEngine.h"
#include "storage/PersistedConfiguration.h"
#include "storage/RuleSnapshot.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <random>
#include <unistd.h>

using namespace brindlewave;

namespace {

// triggerFor uses the index as a key code, so the count must fit in uint16_t, together with the
// 4,096 codes that BM_LookupMiss adds beyond it.
constexpr std::size_t ruleCount = 10'000;

// The index picks the kind of action, so the seven kinds are spread evenly, and the generator
// fills in the details. The modifiers are drawn for every index, even where the action has none;
// drawing them only where needed would change the values of all later rules.
MappingAction actionFor(std::size_t index, std::mt19937& random) {
    const auto modifiers = ModifierMask(random() % 16);
    switch (index % 7) {
    case 0:
        return {MappingAction::RemapKey{static_cast<uint16_t>(random() % 128), modifiers}};
    case 1:
        return {MappingAction::RemapMouseButton{static_cast<int32_t>(random() % 8), modifiers}};
    case 2:
        return {MappingAction::LaunchApp{"/usr/share/applications/app" + std::to_string(index) +
                                             ".desktop",
                                         "Application " + std::to_string(index)}};
    case 3:
        return {MappingAction::RunShellCommand{"echo rule " + std::to_string(index) +
                                               " && date\nsecond line"}};
    case 4:
        return {
            MappingAction::OpenURLOrFile{"https://www.example.org/page/" + std::to_string(index)}};
    case 5:
        // The curly quotes and the line break put text beyond ASCII and a control character
        // through the encoders and decoders.
        return {MappingAction::TypeText{"Snippet “" + std::to_string(index) + "”\nwith a line"}};
    default: {
        std::vector<MacroStep> steps;
        // Macros have one to five steps: index 6 gives 1 + 6 % 5 = 2, index 13 gives 4.
        for (std::size_t step = 0; step < 1 + index % 5; ++step) {
            steps.emplace_back(Uuid::random(), static_cast<uint16_t>(random() % 128),
                               ModifierMask(random() % 16), 35);
        }
        return {MappingAction::KeyMacro{std::move(steps)}};
    }
    }
}

InputTrigger triggerFor(std::size_t index) {
    // Index 3 gives button 0 with modifiers 0. Index 643 is back at button 0, as 64 % 64 = 0, but
    // has modifiers 643 / 640 = 1.
    if (index % 10 == 3) {
        // 64 buttons under 16 modifier sets: distinct for all 1,000 of them.
        return InputTrigger::stored(
            TriggerInput::mouseButton(static_cast<int32_t>((index / 10) % 64)),
            ModifierMask((index / 640) % 16));
    }
    // These indexes end in 7, so the mouse branch never takes them. The direction moves on just as
    // the modifiers wrap: index 3757 has direction 0 with modifiers 15, index 4007 has direction 1
    // with modifiers 0. Below 10,000 this makes 40 distinct triggers.
    if (index % 250 == 7) {
        const auto direction = ScrollDirection::allCases()[(index / 4000) % 4];
        return InputTrigger::stored(TriggerInput::scrollWheel(direction),
                                    ModifierMask((index / 250) % 16));
    }
    // The index is the key code, so these triggers differ by code alone, whatever their modifiers.
    return InputTrigger::stored(TriggerInput::key(static_cast<uint16_t>(index)),
                                ModifierMask(index % 16));
}

// Keys, buttons and scroll directions under every modifier set, all seven actions, one rule in
// seven disabled, and every 500th rule sharing its predecessor's trigger.
const std::vector<MappingRule>& largeRuleList() {
    // Built on the first call and then kept, so that all benchmarks here work on the same rules.
    static const std::vector<MappingRule> rules = [] {
        // A fixed seed repeats the drawn values from run to run; the ids come from Uuid::random
        // and not from this generator.
        std::mt19937 random(2025);
        std::vector<MappingRule> list;
        list.reserve(ruleCount);
        for (std::size_t index = 0; index < ruleCount; ++index) {
            // Index 499 copies the trigger of 498, and so on up to 9999, which makes 20 duplicates
            // for the snapshot build to deal with. Index 0 is not among them, so back() always has
            // an element.
            InputTrigger trigger = index % 500 == 499 ? list.back().trigger : triggerFor(index);
            // The dates are an eighth of a second apart, a fraction that a double holds exactly.
            list.push_back(
                MappingRule{Uuid::random(), index % 3 == 0 ? "" : "Rule " + std::to_string(index),
                            index % 7 != 0, std::move(trigger), actionFor(index, random),
                            index % 11 == 0, Date{786931200.0 + static_cast<double>(index) / 8}});
        }
        return list;
    }();
    return rules;
}

const PersistedConfiguration& largeDocument() {
    static const PersistedConfiguration document{1, true, largeRuleList()};
    return document;
}

void BM_BuildSnapshot(benchmark::State& state) {
    const auto& rules = largeRuleList();
    for (auto _ : state) {
        // The build is destroyed at the end of each iteration, so freeing it is part of the time.
        auto build = RuleSnapshot::build(rules, true);
        benchmark::DoNotOptimize(build);
    }
    // Counts rules rather than builds, so the console shows rules per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rules.size()));
}
BENCHMARK(BM_BuildSnapshot)->Unit(benchmark::kMillisecond);

void BM_EventMask(benchmark::State& state) {
    // Built before the loop, so that only the mask is timed.
    const auto snapshot = RuleSnapshot::build(largeRuleList(), true).snapshot;
    for (auto _ : state) {
        benchmark::DoNotOptimize(EventTapEngine::eventMask(snapshot, false));
    }
}
BENCHMARK(BM_EventMask)->Unit(benchmark::kMicrosecond);

// The bytes are encoded once by the caller, so the loop times decoding alone.
void decode(benchmark::State& state, const std::string& bytes) {
    for (auto _ : state) {
        auto document = PersistedConfiguration::decode(bytes);
        if (!document) {
            // SkipWithError only marks the run as failed, so the function has to return by itself.
            // The reporter leaves failed runs out, and the form then gets no RESULT lines.
            state.SkipWithError(document.error().description().c_str());
            return;
        }
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_DecodeRulesFileForm(benchmark::State& state) {
    // The encoded text is a temporary that lives until decode returns, so passing it by reference
    // is enough.
    decode(state, largeDocument().rulesFileForm().value());
}
BENCHMARK(BM_DecodeRulesFileForm)->Unit(benchmark::kMillisecond);

void BM_DecodeExportForm(benchmark::State& state) {
    decode(state, largeDocument().exportForm().value());
}
BENCHMARK(BM_DecodeExportForm)->Unit(benchmark::kMillisecond);

void BM_EncodeRulesFileForm(benchmark::State& state) {
    for (auto _ : state) {
        auto bytes = largeDocument().rulesFileForm();
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_EncodeRulesFileForm)->Unit(benchmark::kMillisecond);

void BM_EncodeExportForm(benchmark::State& state) {
    for (auto _ : state) {
        auto bytes = largeDocument().exportForm();
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_EncodeExportForm)->Unit(benchmark::kMillisecond);

// What the tap thread does for each trigger-down event.
void lookUp(benchmark::State& state, const std::vector<InputTrigger>& triggers, bool expectHit) {
    const auto snapshot = RuleSnapshot::build(largeRuleList(), true).snapshot;
    std::size_t next = 0;
    for (auto _ : state) {
        const MappingRule* rule = snapshot.rule(triggers[next]);
        benchmark::DoNotOptimize(rule);
        // Checked on every lookup, at the cost of one comparison in the timed loop, so that a
        // table giving wrong answers cannot pass for a fast one.
        if ((rule != nullptr) != expectHit) {
            state.SkipWithError("lookup gave the wrong answer");
            return;
        }
        // Goes back to 0 after the last trigger by a comparison, which is cheaper here than a
        // division. The list must not be empty, as its first element is read before any check.
        next = next + 1 == triggers.size() ? 0 : next + 1;
    }
}

void BM_LookupHit(benchmark::State& state) {
    std::vector<InputTrigger> triggers;
    for (const MappingRule& rule : largeRuleList()) {
        // lookUp ends with an error at the first miss, so only triggers of enabled rules are asked
        // for.
        if (rule.isEnabled) {
            triggers.push_back(rule.trigger);
        }
    }
    lookUp(state, triggers, true);
}
BENCHMARK(BM_LookupHit);

void BM_LookupMiss(benchmark::State& state) {
    // Key codes beyond the list's and modifier bits no rule uses.
    std::vector<InputTrigger> triggers;
    for (std::size_t index = 0; index < 4096; ++index) {
        // Codes 10,000 to 14,095, while the list's keys stay below 10,000.
        triggers.push_back(InputTrigger::stored(
            TriggerInput::key(static_cast<uint16_t>(ruleCount + index)), ModifierMask(index % 16)));
        // The list uses modifiers 0 to 15 only, so 16 is a new bit. Buttons 0 to 63 do occur in
        // the list, and there the modifiers alone make the miss.
        triggers.push_back(InputTrigger::stored(
            TriggerInput::mouseButton(static_cast<int32_t>(index % 97)), ModifierMask(16)));
    }
    lookUp(state, triggers, false);
}
BENCHMARK(BM_LookupMiss);

// The console report, then each form's encoding beside its decoding, measured in the same run:
// `RESULT <form>_encode_ms=`, `RESULT <form>_decode_ms=`, `RESULT <form>_encode_decode_ratio=`,
// and `RESULT encode_decode_ratio=` for the slower form. CPU time per iteration, as the machine
// may be shared while the benchmark runs; both are single-threaded.
class EncodeDecodeReporter final : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Aggregates and failed runs are left out; with repetitions the last run of a name
            // counts.
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
                // Converts accumulated seconds to milliseconds per iteration: 1.5 s in 100
                // iterations is 15 ms. The Unit set at registration affects the console report,
                // not this value.
                milliseconds_[run.benchmark_name()] =
                    run.cpu_accumulated_time * 1e3 / static_cast<double>(run.iterations);
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const struct {
            const char* name;
            const char* encode;
            const char* decode;
        } forms[] = {
            {"rules_file", "BM_EncodeRulesFileForm", "BM_DecodeRulesFileForm"},
            {"export", "BM_EncodeExportForm", "BM_DecodeExportForm"},
        };
        double worst = 0;
        for (const auto& form : forms) {
            const auto encode = milliseconds_.find(form.encode);
            const auto decode = milliseconds_.find(form.decode);
            if (encode == milliseconds_.end() || decode == milliseconds_.end()) {
                continue; // filtered out of this run
            }
            // Above 1 when encoding is the slower side: 30 ms against 20 ms gives 1.5.
            const double ratio = encode->second / decode->second;
            worst = std::max(worst, ratio);
            std::printf("RESULT %s_encode_ms=%.2f\n", form.name, encode->second);
            std::printf("RESULT %s_decode_ms=%.2f\n", form.name, decode->second);
            std::printf("RESULT %s_encode_decode_ratio=%.2f\n", form.name, ratio);
        }
        // Still 0 if neither form had both its benchmarks run, and then there is no overall figure
        // to print.
        if (worst > 0) {
            std::printf("RESULT encode_decode_ratio=%.2f\n", worst);
        }
        std::fflush(stdout);
    }

private:
    std::map<std::string, double> milliseconds_;
};

} // namespace

int main(int argc, char** argv) {
    // Takes the library's own flags out of argv, so that whatever is left can be refused as
    // unrecognised.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Colours only for a terminal: the RESULT lines are read by scripts.
    EncodeDecodeReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Color
                                                        : benchmark::ConsoleReporter::OO_None);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
