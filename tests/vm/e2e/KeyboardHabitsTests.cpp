// What the desktop and its toolkits expect of the keyboard while the backend holds it: the lock
// lights, and modifier changes apart from the keys they modify.
#include "VmEngine.h"

#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace brindlewave::vm {
namespace {

// As the desktop sets a lock light: on the device it reads, the output device.
void setLight(int fd, uint16_t code, int32_t value) {
    const input_event events[] = {{{}, EV_LED, code, value}, {{}, EV_SYN, SYN_REPORT, 0}};
    ASSERT_EQ(::write(fd, events, sizeof events), static_cast<ssize_t>(sizeof events));
}

// Waits, up to a generous bound, for the device's lights to be these.
::testing::AssertionResult lightsBecome(const std::string& node,
                                        const std::vector<uint16_t>& expected) {
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    std::vector<uint16_t> seen = lightsOn(node);
    while (seen != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
        seen = lightsOn(node);
    }
    if (seen == expected) {
        return ::testing::AssertionSuccess();
    }
    std::string text;
    for (const uint16_t code : seen) {
        text += " " + describe(InputEvent{EV_LED, code, 1});
    }
    return ::testing::AssertionFailure() << node << " shows {" << text << " }";
}

TEST_F(VmEngineTest, LockLightsSetOnTheOutputShowOnEveryGrabbedKeyboard) {
    ASSERT_NO_FATAL_FAILURE(start({keyRemap(keys::a, keys::b)}));
    const int outputFd = ::open(output->node().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(outputFd, 0);
    setLight(outputFd, LED_CAPSL, 1);
    setLight(outputFd, LED_NUML, 1);
    EXPECT_TRUE(lightsBecome(keyboard.node(), {LED_NUML, LED_CAPSL}));

    // Plugging a keyboard makes the kernel's console light triggers set every keyboard nobody
    // grabs, the output included, to the console's state, and a desktop sets its lights again.
    VirtualDevice later = VirtualDevice::keyboard("Keyboard plugged in later");
    EventReader laterDirect(later.node());
    ASSERT_TRUE(waitUntilGrabbed(later, laterDirect, *output, keyboardProbe));
    setLight(outputFd, LED_CAPSL, 1);
    setLight(outputFd, LED_NUML, 1);
    EXPECT_TRUE(lightsBecome(keyboard.node(), {LED_NUML, LED_CAPSL}));
    EXPECT_TRUE(lightsBecome(later.node(), {LED_NUML, LED_CAPSL}));

    setLight(outputFd, LED_CAPSL, 0);
    EXPECT_TRUE(lightsBecome(keyboard.node(), {LED_NUML}));
    EXPECT_TRUE(lightsBecome(later.node(), {LED_NUML}));
    ::close(outputFd);

    // The keyboards' echo of the lights goes nowhere, and typing still goes through.
    output->drain();
    keyboard.type(KEY_A);
    EXPECT_TRUE(output->expectSequence({{EV_KEY, KEY_B, 1}, {EV_KEY, KEY_B, 0}}));
    EXPECT_FALSE(output->everSaw(EV_LED, LED_SCROLLL));
}

bool isModifierKey(const InputEvent& event) {
    switch (event.code) {
    case KEY_LEFTCTRL:
    case KEY_RIGHTCTRL:
    case KEY_LEFTSHIFT:
    case KEY_RIGHTSHIFT:
    case KEY_LEFTALT:
    case KEY_RIGHTALT:
    case KEY_LEFTMETA:
    case KEY_RIGHTMETA:
        return event.type == EV_KEY;
    default:
        return false;
    }
}

std::string describe(const std::vector<std::vector<InputEvent>>& reports) {
    std::string text;
    for (const auto& report : reports) {
        text += " [";
        for (const InputEvent& event : report) {
            text += " " + describe(event);
        }
        text += " ]";
    }
    return text;
}

// Some toolkits (GTK on GNOME Wayland) misread Alt, and released modifiers, that share a report
// with the key they modify.
TEST_F(VmEngineTest, APostedCombinationMovesItsModifiersInReportsOfTheirOwn) {
    ASSERT_NO_FATAL_FAILURE(start({makeRule(
        InputTrigger(TriggerInput::key(keys::a), {}),
        {MappingAction::RemapKey{keys::c, ModifierMask::control | ModifierMask::option}})}));
    keyboard.type(KEY_A);
    std::vector<std::vector<InputEvent>> reports;
    std::vector<uint16_t> down;
    while (reports.empty() || !down.empty() || reports.size() < 3) {
        const std::optional<std::vector<InputEvent>> report = output->nextReport();
        ASSERT_TRUE(report.has_value()) << "so far:" << describe(reports);
        reports.push_back(*report);
        for (const InputEvent& event : *report) {
            if (event.type == EV_KEY && event.value == 1) {
                down.push_back(event.code);
            } else if (event.type == EV_KEY && event.value == 0) {
                std::erase(down, event.code);
            }
        }
    }
    const std::string seen = describe(reports);
    std::vector<uint16_t> held;
    bool sawC = false;
    for (const auto& report : reports) {
        const bool hasModifier = std::any_of(report.begin(), report.end(), isModifierKey);
        const bool hasOther = !std::all_of(report.begin(), report.end(), isModifierKey);
        EXPECT_FALSE(hasModifier && hasOther) << seen;
        for (const InputEvent& event : report) {
            if (isModifierKey(event)) {
                if (event.value == 1) {
                    held.push_back(event.code);
                } else {
                    std::erase(held, event.code);
                }
            } else if (event.code == KEY_C && event.value == 1) {
                sawC = true;
                std::sort(held.begin(), held.end());
                EXPECT_EQ(held, (std::vector<uint16_t>{KEY_LEFTCTRL, KEY_LEFTALT})) << seen;
            }
        }
    }
    EXPECT_TRUE(sawC) << seen;
    EXPECT_EQ(output->keysDown(), std::vector<uint16_t>{});
}

} // namespace
} // namespace brindlewave::vm
