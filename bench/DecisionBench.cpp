/*
 * Measures with Google Benchmark what EventTapEngine::handleInput costs for one key event, and
 * what a bare snapshot read and rule lookup cost beside it. Each benchmark builds its own
 * DecisionFixture and its event or trigger first, and only then starts the allocation counter, so
 * that setup stays out of the count. The counter covers the benchmark's own thread, not the
 * pool's. reportAllocations turns the total into the "allocs/event" counter, the name under which
 * RatioReporter looks it up.
 */
#include "CountingAllocator.h"
#include "NullInputOutput.h"
#include "actions/LocalEngineReports.h"
#include "engine/EventTapEngine.h"
#include "permissions/SimulatedPermissionProbe.h"

#include <benchmark/benchmark.h>

namespace brindlewave {
namespace {

// Main-thread work is dropped: the decision is measured, not the activity view.
class DroppingMainQueue final : public MainQueue {
public:
    void post(std::function<void()>) override {}
    void postAfter(std::chrono::milliseconds, std::function<void()>) override {}
};

PlatformEvent keyDown(uint16_t keyCode) {
    PlatformEvent event;
    event.type = EventType::keyDown;
    event.setField(EventField::keyboardEventKeycode, keyCode);
    return event;
}

// An engine over null input and output, with 500 key rules (none on key 100) and A remapped to B.
struct DecisionFixture {
    DecisionFixture() {
        std::vector<MappingRule> rules;
        // Codes 0 to 499 without 100 give 499 rules, and leave key 100 free for the benchmarks
        // that need a key without a rule.
        for (uint16_t code = 0; code < 500; ++code) {
            if (code == 100) {
                continue;
            }
            // Key 1 goes to 2, key 499 to 500, and only key 0 breaks the pattern by going to 11,
            // so no rule maps a key to itself.
            const uint16_t target = code == 0 ? 11 : static_cast<uint16_t>(code + 1);
            rules.push_back(MappingRule{Uuid::random(),
                                        "",
                                        true,
                                        InputTrigger(TriggerInput::key(code), {}),
                                        {MappingAction::RemapKey{target, {}}},
                                        false,
                                        Date{}});
        }
        // The members are initialised before this body runs, so the engine was created while the
        // box held the empty snapshot; the rules arrive through the box they share.
        box->write(RuleSnapshot::build(rules, true).snapshot);
    }

    // Members are initialised in the order of declaration, and the later ones are built from the
    // earlier: moving one below a member that uses it would pass on a pointer not yet constructed.
    std::shared_ptr<bench::NullInputSource> input = std::make_shared<bench::NullInputSource>();
    std::shared_ptr<bench::NullOutputSink> output = std::make_shared<bench::NullOutputSink>();
    std::shared_ptr<MainQueue> mainQueue = std::make_shared<DroppingMainQueue>();
    std::shared_ptr<TaskPool> pool = std::make_shared<TaskPool>("bench", 1);
    std::shared_ptr<EventSynthesizer> synthesizer =
        std::make_shared<EventSynthesizer>(output, pool);
    std::shared_ptr<ActivityLogger> logger = std::make_shared<ActivityLogger>();
    std::shared_ptr<ActionExecutor> executor =
        std::make_shared<ActionExecutor>(logger, mainQueue, synthesizer, nullptr, pool);
    std::shared_ptr<RuleSnapshotBox> box = std::make_shared<RuleSnapshotBox>(RuleSnapshot::empty());
    std::shared_ptr<EventTapEngine> engine = EventTapEngine::create(
        box, std::make_shared<LocalEngineReports>(executor, logger, mainQueue),
        {input, synthesizer, std::make_shared<SimulatedPermissionProbe>(true, true), mainQueue});
};

// Call it after the loop, when the iterations are complete: 3,000 allocations in 1,000 iterations
// give 3.
void reportAllocations(benchmark::State& state, uint64_t allocations) {
    state.counters["allocs/event"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

// (a) A key that no rule matches.
void BM_DecisionUnmatchedKey(benchmark::State& state) {
    DecisionFixture fixture;
    const PlatformEvent event = keyDown(100);
    bench::AllocationCounter::start();
    for (auto _ : state) {
        benchmark::DoNotOptimize(fixture.engine->handleInput(event));
    }
    reportAllocations(state, bench::AllocationCounter::stop());
}
BENCHMARK(BM_DecisionUnmatchedKey);

// (b) A remapped key: the target's key down is posted (to a null sink) and the remap reported.
void BM_DecisionRemappedKey(benchmark::State& state) {
    DecisionFixture fixture;
    const PlatformEvent event = keyDown(0);
    bench::AllocationCounter::start();
    for (auto _ : state) {
        benchmark::DoNotOptimize(fixture.engine->handleInput(event));
    }
    reportAllocations(state, bench::AllocationCounter::stop());
}
BENCHMARK(BM_DecisionRemappedKey);

// (c) The floor: the snapshot box's lock, a copy of the shared table pointer, one lookup.
void BM_DecisionFloor(benchmark::State& state) {
    DecisionFixture fixture;
    // Key 100 has no rule, so the floor times a lookup that misses, as in the unmatched case.
    const InputTrigger trigger(TriggerInput::key(100), {});
    bench::AllocationCounter::start();
    for (auto _ : state) {
        const RuleSnapshot snapshot = fixture.box->read();
        benchmark::DoNotOptimize(snapshot.rule(trigger));
    }
    reportAllocations(state, bench::AllocationCounter::stop());
}
BENCHMARK(BM_DecisionFloor);

} // namespace
} // namespace brindlewave
