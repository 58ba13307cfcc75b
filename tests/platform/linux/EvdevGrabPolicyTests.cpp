/*
 * Checks how input devices are sorted into kinds, which kinds have to be grabbed, and when a grab
 * may be kept, all without opening a real device. Capability lists become in-memory libevdev
 * devices whose kind is compared with the expected one; kinds and event masks then decide what is
 * needed, and inotify masks with file names decide whether a node came or went. Node listing runs
 * on a temporary folder, and the grab on a scripted device that counts calls.
 */
#include "linux/EvdevDevice.h"
#include "linux/EvdevGrabPolicy.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <libevdev/libevdev.h>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace brindlewave {
namespace {

struct Capability {
    unsigned type;
    unsigned code;
};

// A device description as the kernel would report it, made without a device node.
struct DeviceFixture {
    const char* name;
    std::vector<Capability> capabilities;
    EvdevDeviceKind expected;
};

// All letter keys and Space. The kernel numbers keys by their place on the keyboard, so the
// letters form three runs, one per row: Q to P is 16 to 25, A to L is 30 to 38, Z to M is 44 to
// 50. A single loop from KEY_A to KEY_Z would miss most of them.
std::vector<Capability> letterKeys() {
    std::vector<Capability> keys;
    for (unsigned code = KEY_Q; code <= KEY_P; ++code) {
        keys.push_back({EV_KEY, code});
    }
    for (unsigned code = KEY_A; code <= KEY_L; ++code) {
        keys.push_back({EV_KEY, code});
    }
    for (unsigned code = KEY_Z; code <= KEY_M; ++code) {
        keys.push_back({EV_KEY, code});
    }
    keys.push_back({EV_KEY, KEY_SPACE});
    return keys;
}

// Works on a copy of the left list. The right side has to be spelled as an initializer_list at the
// call, because a bare braced list cannot be an operand of +.
std::vector<Capability> operator+(std::vector<Capability> left,
                                  std::initializer_list<Capability> right) {
    left.insert(left.end(), right);
    return left;
}

// Gives the policy a device that exists in memory only. The kind is read before the device is
// freed, and the name is set as well because one kind depends on it.
EvdevDeviceKind classify(const DeviceFixture& fixture) {
    libevdev* device = libevdev_new();
    libevdev_set_name(device, fixture.name);
    for (const Capability& capability : fixture.capabilities) {
        // libevdev refuses to enable an EV_ABS code without its axis range, while the key and
        // relative codes used here must come with a null pointer.
        if (capability.type == EV_ABS) {
            input_absinfo range{};
            range.maximum = 1000;
            libevdev_enable_event_code(device, EV_ABS, capability.code, &range);
        } else {
            libevdev_enable_event_code(device, capability.type, capability.code, nullptr);
        }
    }
    const EvdevDeviceKind kind = EvdevGrabPolicy::classify(device);
    libevdev_free(device);
    return kind;
}

// Where kinds overlap, a fixture pins which trait wins: the letters beat motion and a button,
// absolute axes beat a relative wheel, and the output name beats the capabilities, which are the
// same as those of the keyboard with the pointing stick. A pointer needs a button together with
// motion or a wheel; motion without a button is not enough.
TEST(EvdevGrabPolicyTest, ClassifiesDevicesByWhatTheyCanReport) {
    const std::vector<DeviceFixture> fixtures{
        {"keyboard", letterKeys(), EvdevDeviceKind::keyboard},
        // A ThinkPad keyboard's TrackPoint shares the node on some models: the keys decide.
        {"keyboard with pointing stick",
         letterKeys() + std::initializer_list<Capability>{{EV_REL, REL_X},
                                                          {EV_REL, REL_Y},
                                                          {EV_KEY, BTN_LEFT}},
         EvdevDeviceKind::keyboard},
        {"mouse",
         {{EV_REL, REL_X},
          {EV_REL, REL_Y},
          {EV_REL, REL_WHEEL},
          {EV_KEY, BTN_LEFT},
          {EV_KEY, BTN_RIGHT}},
         EvdevDeviceKind::pointer},
        {"wheel with a button, no motion",
         {{EV_REL, REL_HWHEEL}, {EV_KEY, BTN_LEFT}},
         EvdevDeviceKind::pointer},
        {"motion without buttons", {{EV_REL, REL_X}, {EV_REL, REL_Y}}, EvdevDeviceKind::other},
        {"touchpad",
         {{EV_ABS, ABS_X}, {EV_ABS, ABS_Y}, {EV_KEY, BTN_LEFT}, {EV_KEY, BTN_TOOL_FINGER}},
         EvdevDeviceKind::other},
        {"tablet puck with relative wheel",
         {{EV_ABS, ABS_X}, {EV_ABS, ABS_Y}, {EV_REL, REL_WHEEL}, {EV_KEY, BTN_LEFT}},
         EvdevDeviceKind::other},
        {"power button", {{EV_KEY, KEY_POWER}}, EvdevDeviceKind::other},
        {"keys without all letters",
         {{EV_KEY, KEY_A}, {EV_KEY, KEY_SPACE}},
         EvdevDeviceKind::other},
        {outputDeviceName,
         letterKeys() + std::initializer_list<Capability>{{EV_REL, REL_X},
                                                          {EV_REL, REL_Y},
                                                          {EV_KEY, BTN_LEFT}},
         EvdevDeviceKind::ownOutput},
    };
    for (const DeviceFixture& fixture : fixtures) {
        EXPECT_EQ(classify(fixture), fixture.expected) << fixture.name;
    }
}

TEST(EvdevGrabPolicyTest, PointersAreNeededOnlyForButtonAndScrollTypes) {
    const uint64_t keys = eventMaskBit(EventType::keyDown) | eventMaskBit(EventType::keyUp) |
                          eventMaskBit(EventType::flagsChanged);
    struct Case {
        uint64_t mask;
        bool keyboard;
        bool pointer;
    };
    const std::vector<Case> cases{
        {keys, true, false},
        {0, true, false},
        {keys | eventMaskBit(EventType::leftMouseDown), true, true},
        {eventMaskBit(EventType::otherMouseUp), true, true},
        {eventMaskBit(EventType::scrollWheel), true, true},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(EvdevGrabPolicy::needs(EvdevDeviceKind::keyboard, each.mask), each.keyboard)
            << std::hex << each.mask;
        EXPECT_EQ(EvdevGrabPolicy::needs(EvdevDeviceKind::pointer, each.mask), each.pointer)
            << std::hex << each.mask;
        // The key bits are added so that the mask is not empty even in the case of 0: these two
        // kinds are refused although key events are wanted.
        EXPECT_FALSE(EvdevGrabPolicy::needs(EvdevDeviceKind::ownOutput, each.mask | keys));
        EXPECT_FALSE(EvdevGrabPolicy::needs(EvdevDeviceKind::other, each.mask | keys));
    }
}

// A name counts when digits, and nothing else, follow the word event. So event12 moved in has
// appeared, while event, event-1 and event3.tmp are ignored, and so is the mere opening of event3.
TEST(EvdevGrabPolicyTest, OnlyEventNodeChangesOfTheInputFolderCount) {
    struct Case {
        uint32_t mask;
        const char* name;
        EvdevNodeChange expected;
    };
    const std::vector<Case> cases{
        {IN_CREATE, "event3", EvdevNodeChange::appeared},
        // udev sets the node's access rights after creating it.
        {IN_ATTRIB, "event3", EvdevNodeChange::appeared},
        {IN_MOVED_TO, "event12", EvdevNodeChange::appeared},
        {IN_DELETE, "event3", EvdevNodeChange::removed},
        {IN_MOVED_FROM, "event3", EvdevNodeChange::removed},
        {IN_CREATE, "mouse0", EvdevNodeChange::ignore},
        {IN_CREATE | IN_ISDIR, "by-id", EvdevNodeChange::ignore},
        {IN_CREATE, "event", EvdevNodeChange::ignore},
        {IN_CREATE, "event3.tmp", EvdevNodeChange::ignore},
        {IN_CREATE, "event-1", EvdevNodeChange::ignore},
        {IN_OPEN, "event3", EvdevNodeChange::ignore},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(EvdevGrabPolicy::nodeChange(each.mask, each.name), each.expected)
            << each.name << " " << std::hex << each.mask;
    }
}

TEST(EvdevGrabPolicyTest, EventNodesAreListedByNumberNotByName) {
    std::string pattern = (std::filesystem::temp_directory_path() / "evdev-nodes-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;
    // As text, event10 sorts before event2, so the expected order proves a comparison by number.
    // The other names and the by-id folder must be left out.
    for (const char* name : {"event10", "event2", "mouse0", "event", "event1x"}) {
        std::ofstream(folder / name).put('x');
    }
    std::filesystem::create_directory(folder / "by-id");
    EXPECT_EQ(
        EvdevDevice::eventNodes(folder.string()),
        (std::vector<std::string>{(folder / "event2").string(), (folder / "event10").string()}));
    EXPECT_EQ(EvdevDevice::eventNodes((folder / "missing").string()), std::vector<std::string>{});
    std::filesystem::remove_all(folder);
}

// Answers anyKeyDown from a script, one answer per question, as the kernel would between steps.
struct ScriptedDevice {
    std::vector<bool> keyDownAnswers;
    bool grabSucceeds = true;
    std::size_t questions = 0;
    int grabs = 0;
    int ungrabs = 0;

    // Uses up one answer per call; at() throws when the policy asks more often than the script
    // allows.
    bool anyKeyDown() { return keyDownAnswers.at(questions++); }
    bool grab() {
        ++grabs;
        return grabSucceeds;
    }
    void ungrab() { ++ungrabs; }
};

// Expects the order check, grab, check again. A key down at first means that no grab is tried; a
// refused grab ends it without a second question or an ungrab; a key down after the grab is
// answered by one ungrab.
TEST(EvdevGrabPolicyTest, AGrabHoldsOnlyWhenNoKeyIsDownBeforeOrAfterIt) {
    struct Case {
        const char* name;
        ScriptedDevice device;
        bool held;
        int grabs;
        int ungrabs;
    };
    std::vector<Case> cases{
        {"idle", {{false, false}}, true, 1, 0},
        {"key held", {{true}}, false, 0, 0},
        {"held by another client", {{false}, false}, false, 1, 0},
        // Pressed between the check and the grab: its release would reach us only.
        {"key pressed during the grab", {{false, true}}, false, 1, 1},
    };
    for (Case& each : cases) {
        EXPECT_EQ(EvdevGrabPolicy::grabWhenIdle(each.device), each.held) << each.name;
        EXPECT_EQ(each.device.grabs, each.grabs) << each.name;
        EXPECT_EQ(each.device.ungrabs, each.ungrabs) << each.name;
        // Every answer must be used: a policy that skipped the second check in the idle case would
        // leave one of its two.
        EXPECT_EQ(each.device.questions, each.device.keyDownAnswers.size()) << each.name;
    }
}

} // namespace
} // namespace brindlewave
