#include "ToolTestSupport.h"
#include "linux/LinuxInputAccess.h"

#include <gtest/gtest.h>

namespace brindlewave::tool_tests {
namespace {

TEST_F(ToolTest, MonitorTakesOnlyTheSymbolsFlag) {
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"monitor", "--all"}, {"monitor", "/dev/input/event0"}, {"monitor", "--symbols=1"}}) {
        SCOPED_TRACE(arguments[1]);
        const ToolRun result = run(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "usage: brindlewave-tool monitor [--symbols]\n");
    }
}

// Machines without readable input devices (containers, CI) show the refusal; where the devices
// can be read the monitor would run until interrupted, which the VM suite covers instead.
TEST_F(ToolTest, MonitorWithoutReadAccessSaysWhoMayReadAndFails) {
    if (LinuxInputAccess::canReadInputDevices()) {
        GTEST_SKIP() << "the input devices are readable here";
    }
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{"monitor"}, {"monitor", "--symbols"}}) {
        const ToolRun result = run(arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(result.err.starts_with("error: cannot read the input devices")) << result.err;
        EXPECT_NE(result.err.find("root or as a member of the input group"), std::string::npos)
            << result.err;
        EXPECT_TRUE(result.out.empty());
    }
}

} // namespace
} // namespace brindlewave::tool_tests
