// Every line the script decoder accepts must print back to a line that decodes to the same step:
// scripts, the tool's own output of events and the README's examples share one form.
#include "SimulationScript.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace script = brindlewave::tool::script;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    if (script::isBlankLine(line)) {
        return 0;
    }
    const auto step = script::decodeLine(line);
    if (!step) {
        // The player prints the message after the line number: there must be one.
        if (step.error().message.empty()) {
            __builtin_trap();
        }
        return 0;
    }
    const auto again = script::decodeLine(script::encodeLine(step.value()));
    if (!again || !(again.value() == step.value())) {
        __builtin_trap();
    }
    return 0;
}
