// The input service as a system runs it: started by root, serving as its own user in the input
// group, with the application's side run by unprivileged users through the client library. What
// the system finally sees is read from the service's output device.
#include "ServiceVm.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gmock/gmock.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace brindlewave::vm {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

MappingRule openURLOn(uint16_t key) {
    return makeRule(InputTrigger(TriggerInput::key(key), {}),
                    {MappingAction::OpenURLOrFile{"example.org"}});
}

std::string remapLine(const MappingRule& rule) {
    return "remap " + rule.id.uuidString();
}

std::string lastEvents(const std::vector<InputEvent>& history) {
    std::string text = "the output's last events:";
    for (std::size_t i = history.size() > 12 ? history.size() - 12 : 0; i < history.size(); ++i) {
        text += " " + describe(history[i]) + ",";
    }
    return text;
}

::testing::AssertionResult nothingHeld(EventReader& reader) {
    // A device that is gone answers no question about its keys.
    int version = 0;
    if (::ioctl(reader.fd(), EVIOCGVERSION, &version) != 0) {
        return ::testing::AssertionFailure() << reader.node() << " is gone";
    }
    const std::vector<uint16_t> down = reader.keysDown();
    if (down.empty()) {
        return ::testing::AssertionSuccess();
    }
    auto failure = ::testing::AssertionFailure() << reader.node() << " holds";
    for (const uint16_t code : down) {
        failure << " " << describe(InputEvent{EV_KEY, code, 1});
    }
    return failure;
}

// The service lets its devices go, and releases what its output device held, a moment after it
// posted the last remapped release: closing a grabbed node waits for the kernel.
::testing::AssertionResult eventuallyNothingHeld(EventReader& reader) {
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (!reader.keysDown().empty() && std::chrono::steady_clock::now() < deadline) {
        reader.next(50ms);
    }
    return nothingHeld(reader);
}

::testing::AssertionResult eventuallyUngrabbed(const std::string& node) {
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (!canGrab(node)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return ::testing::AssertionFailure() << node << " stays grabbed";
        }
        std::this_thread::sleep_for(20ms);
    }
    return ::testing::AssertionSuccess();
}

TEST_F(ServiceVmTest, RemapsPassThroughAndReportsReachTheClient) {
    const MappingRule aToB = keyRemap(keys::a, keys::b);
    const MappingRule f5OpensURL = openURLOn(keys::f5);
    ASSERT_NO_FATAL_FAILURE(start({aToB, f5OpensURL}));

    keyboard.type(KEY_A);
    keyboard.type(KEY_C);
    keyboard.type(KEY_F5);
    EXPECT_TRUE(output->expectSequence(
        {{EV_KEY, KEY_B, 1}, {EV_KEY, KEY_B, 0}, {EV_KEY, KEY_C, 1}, {EV_KEY, KEY_C, 0}}));
    EXPECT_TRUE(output->expectNothingWithin(200ms));
    EXPECT_FALSE(output->everSaw(EV_KEY, KEY_A));
    EXPECT_TRUE(nothingHeld(*output));
    EXPECT_TRUE(keyboardDirect.expectNothingWithin(10ms));

    EXPECT_TRUE(app->await(remapLine(aToB)));
    EXPECT_TRUE(app->await("quick " + f5OpensURL.id.uuidString()));
    EXPECT_EQ(app->count("remap "), 1u) << app->transcript();
    EXPECT_EQ(app->count("quick "), 1u) << app->transcript();
}

TEST_F(ServiceVmTest, ACaptureDeliversOneTriggerAndSwallowsIt) {
    ASSERT_NO_FATAL_FAILURE(start({keyRemap(keys::a, keys::b)}));
    std::size_t mark = app->lineCount();
    app->tell("capture");
    // The capture widens the service's mask to buttons and wheels: its tap is being replaced.
    ASSERT_TRUE(app->await("mask ", mark)) << app->transcript();
    mark = app->lineCount();
    // Until the new tap holds the keyboard, a key reaches the system directly.
    std::optional<std::string> captured;
    for (int attempt = 0; attempt < 20 && !captured; ++attempt) {
        keyboard.type(KEY_F5);
        captured = app->await("captured ", mark, 300ms);
        keyboardDirect.drain(20ms);
    }
    ASSERT_TRUE(captured) << app->transcript();
    EXPECT_EQ(*captured, "captured F5");
    EXPECT_FALSE(output->everSaw(EV_KEY, KEY_F5));

    // One trigger only: afterwards the key passes and the rules apply again.
    ASSERT_TRUE(waitUntilGrabbed(keyboard, keyboardDirect, *output, keyboardProbe));
    keyboard.type(KEY_F5);
    keyboard.type(KEY_A);
    EXPECT_TRUE(output->expectSequence(
        {{EV_KEY, KEY_F5, 1}, {EV_KEY, KEY_F5, 0}, {EV_KEY, KEY_B, 1}, {EV_KEY, KEY_B, 0}}));
    EXPECT_EQ(app->count("captured "), 1u) << app->transcript();
}

TEST_F(ServiceVmTest, TheEmergencyChordTellsTheClientAndHoldsNothing) {
    ASSERT_NO_FATAL_FAILURE(start({keyRemap(keys::a, keys::b)}));
    keyboard.press(KEY_A);
    ASSERT_TRUE(output->expectNext(EV_KEY, KEY_B, 1));
    for (const uint16_t modifier : {KEY_LEFTCTRL, KEY_LEFTALT, KEY_LEFTMETA}) {
        keyboard.press(modifier);
    }
    keyboard.press(KEY_ESC);

    EXPECT_TRUE(app->await("emergency")) << app->transcript();
    EXPECT_TRUE(eventuallyUngrabbed(keyboard.node()));
    EXPECT_TRUE(eventuallyNothingHeld(*output));
    output->drain();
    EXPECT_FALSE(output->everSaw(EV_KEY, KEY_ESC));

    // Ungrabbed: every release reaches the system directly, and the remap no longer applies.
    for (const uint16_t key : {KEY_ESC, KEY_LEFTMETA, KEY_LEFTALT, KEY_LEFTCTRL, KEY_A}) {
        keyboard.release(key);
    }
    keyboard.type(KEY_A);
    EXPECT_TRUE(keyboardDirect.expectSequence({{EV_KEY, KEY_ESC, 0},
                                               {EV_KEY, KEY_LEFTMETA, 0},
                                               {EV_KEY, KEY_LEFTALT, 0},
                                               {EV_KEY, KEY_LEFTCTRL, 0},
                                               {EV_KEY, KEY_A, 0},
                                               {EV_KEY, KEY_A, 1},
                                               {EV_KEY, KEY_A, 0}}));
    EXPECT_TRUE(output->expectNothingWithin(200ms));
}

TEST_F(ServiceVmTest, ASecondClientOfTheUserReplacesTheFirst) {
    const MappingRule aToX = keyRemap(keys::a, keys::x);
    ASSERT_NO_FATAL_FAILURE(start({keyRemap(keys::a, keys::b)}));
    keyboard.press(KEY_A);
    ASSERT_TRUE(output->expectNext(EV_KEY, KEY_B, 1));

    const auto second = startApplication(allowedUid, {aToX});
    EXPECT_TRUE(app->await("disconnected replaced")) << app->transcript();
    // The first client's remap ends with it.
    EXPECT_TRUE(output->expectNext(EV_KEY, KEY_B, 0));
    ASSERT_TRUE(second->await("status 1 Active")) << second->transcript();

    // Held across the change, the key is the system's: the newcomer grabs once it is up.
    keyboard.release(KEY_A);
    EXPECT_TRUE(keyboardDirect.expectNext(EV_KEY, KEY_A, 0));
    ASSERT_TRUE(waitUntilGrabbed(keyboard, keyboardDirect, *output, keyboardProbe));
    keyboard.type(KEY_A);
    EXPECT_TRUE(output->expectSequence({{EV_KEY, KEY_X, 1}, {EV_KEY, KEY_X, 0}}));
    EXPECT_TRUE(second->await(remapLine(aToX))) << second->transcript();
    EXPECT_TRUE(nothingHeld(*output));
    EXPECT_EQ(second->count("disconnected "), 0u) << second->transcript();
}

TEST_F(ServiceVmTest, AClientOfAnotherUserIsRefusedWithAReason) {
    ASSERT_NO_FATAL_FAILURE(start({keyRemap(keys::a, keys::b)}));

    const auto stranger = startApplication(otherUid, {keyRemap(keys::a, keys::x)});
    const std::optional<std::string> refusal = stranger->await("disconnected ");
    ASSERT_TRUE(refusal) << stranger->transcript();
    EXPECT_THAT(*refusal, StartsWith("disconnected refused: "));
    EXPECT_THAT(*refusal, HasSubstr(std::to_string(otherUid)));
    EXPECT_TRUE(service->awaitLog("refused uid " + std::to_string(otherUid)));

    // The allowed client is still served, with its own rules.
    keyboard.type(KEY_A);
    EXPECT_TRUE(output->expectSequence({{EV_KEY, KEY_B, 1}, {EV_KEY, KEY_B, 0}}));
    EXPECT_FALSE(output->everSaw(EV_KEY, KEY_X));
    EXPECT_EQ(app->count("disconnected "), 0u) << app->transcript();
}

TEST_F(ServiceVmTest, AClientThatStopsReadingIsDroppedWhileRemapsGoOn) {
    const MappingRule aToB = keyRemap(keys::a, keys::b);
    const MappingRule cToX = keyRemap(keys::c, keys::x);
    ASSERT_NO_FATAL_FAILURE(start({aToB, cToX}));
    app->tell("stop-reading");
    ASSERT_TRUE(app->await("reading stopped")) << app->transcript();
    keyboard.press(KEY_A);
    ASSERT_TRUE(output->expectNext(EV_KEY, KEY_B, 1));
    ASSERT_TRUE(app->await("blocked", 0, 10s)) << app->transcript();

    // Every remap is reported to the client, which reads none: its socket fills, then the
    // service's bounded buffer for it, and the service drops it, releasing B. Each C must come
    // out as X all along.
    constexpr int limit = 20000;
    int remapsDone = 0;
    bool dropped = false;
    while (!dropped && remapsDone < limit) {
        keyboard.type(KEY_C);
        for (const int32_t value : {1, 0}) {
            const std::optional<InputEvent> read = output->next();
            ASSERT_TRUE(read) << "C never came out, after " << remapsDone << " remaps";
            if (*read != InputEvent{EV_KEY, KEY_X, value}) {
                // Once it has dropped the client, the service lets C pass until its devices are
                // free, and releases B.
                dropped = service->log().find("it stopped reading") != std::string::npos;
                ASSERT_TRUE(dropped) << describe(*read) << " after " << remapsDone << " remaps";
                break;
            }
        }
        remapsDone += dropped ? 0 : 1;
    }
    ASSERT_TRUE(dropped) << "still served after " << remapsDone << " unread remaps";
    const std::optional<int> exit = service->waitForExit(0ms);
    ASSERT_FALSE(exit) << "the service ended, status " << *exit;
    // Far more than a socket's worth of reports went unread while C was remapped.
    EXPECT_GT(remapsDone, 1000);

    EXPECT_TRUE(eventuallyUngrabbed(keyboard.node()));
    EXPECT_TRUE(eventuallyNothingHeld(*output));
    output->drain();
    EXPECT_EQ(std::ranges::count(output->history(), InputEvent{EV_KEY, KEY_B, 0}), 1)
        << lastEvents(output->history());
    EXPECT_FALSE(output->everSaw(EV_KEY, KEY_A));
    keyboard.release(KEY_A);
    keyboardDirect.drain();
    EXPECT_TRUE(keyboardDirect.everSaw(EV_KEY, KEY_A));

    app->tell("resume-reading");
    EXPECT_TRUE(app->await("disconnected serviceGone", 0, 10s)) << app->transcript();
}

TEST_F(ServiceVmTest, TheServiceKilledWithARemapHeldLeavesNoKeyHeld) {
    ASSERT_NO_FATAL_FAILURE(start({keyRemap(keys::a, keys::b)}));
    keyboard.press(KEY_A);
    ASSERT_TRUE(output->expectNext(EV_KEY, KEY_B, 1));
    const std::string outputNode = output->node();

    service->signal(SIGKILL);
    ASSERT_TRUE(service->waitForExit(5s));
    // The kernel unplugs the output device with the last descriptor of it, releasing its keys;
    // its node then refuses readers, so what remains is checked: no device, and no node that
    // holds a key.
    for (int waited = 0; waited < 100 && std::filesystem::exists(outputNode); ++waited) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(std::filesystem::exists(outputNode));
    EXPECT_FALSE(findEventNode(outputDeviceName, 0ms));
    // The grab died with the service: the release reaches the system.
    keyboard.release(KEY_A);
    EXPECT_TRUE(keyboardDirect.expectNext(EV_KEY, KEY_A, 0));
    EXPECT_TRUE(canGrab(keyboard.node()));
    for (const std::string& node : eventNodes()) {
        EventReader reader(node);
        EXPECT_TRUE(nothingHeld(reader));
    }
    EXPECT_TRUE(app->await("disconnected serviceGone")) << app->transcript();
}

struct SessionEnd {
    const char* name;
    std::function<void(ApplicationProcess&)> end;
};

std::ostream& operator<<(std::ostream& stream, const SessionEnd& sessionEnd) {
    return stream << sessionEnd.name;
}

class SessionEndTest : public ServiceVmTest, public ::testing::WithParamInterface<SessionEnd> {};

TEST_P(SessionEndTest, ReleasesEverythingHeldAndTheDevices) {
    ASSERT_NO_FATAL_FAILURE(start({keyRemap(keys::a, keys::b)}));
    keyboard.press(KEY_A);
    ASSERT_TRUE(output->expectNext(EV_KEY, KEY_B, 1));

    GetParam().end(*app);
    EXPECT_TRUE(output->expectNext(EV_KEY, KEY_B, 0));
    EXPECT_TRUE(eventuallyUngrabbed(keyboard.node()));
    EXPECT_TRUE(eventuallyNothingHeld(*output));
    keyboard.release(KEY_A);
    keyboard.type(KEY_A);
    EXPECT_TRUE(keyboardDirect.expectSequence(
        {{EV_KEY, KEY_A, 0}, {EV_KEY, KEY_A, 1}, {EV_KEY, KEY_A, 0}}));
    EXPECT_TRUE(output->expectNothingWithin(200ms));
}

INSTANTIATE_TEST_SUITE_P(
    Vm, SessionEndTest,
    ::testing::Values(SessionEnd{"Goodbye", [](ApplicationProcess& app) { app.tell("stop"); }},
                      SessionEnd{"ClientKilled", [](ApplicationProcess& app) { app.kill(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// How many of the nodes this process can open, /dev/uinput for writing.
int openableNodes(const std::vector<std::string>& nodes) {
    int opened = 0;
    for (const std::string& node : nodes) {
        const int flags = node == "/dev/uinput" ? O_WRONLY : O_RDONLY;
        const int fd = ::open(node.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ++opened;
            ::close(fd);
        }
    }
    return opened;
}

TEST_F(ServiceVmTest, TheUserCannotOpenAnyInputNodeOrUinput) {
    ASSERT_NO_FATAL_FAILURE(start({keyRemap(keys::a, keys::b)}));
    std::vector<std::string> nodes = eventNodes();
    // The physical keyboard and the service's output device at least.
    ASSERT_GE(nodes.size(), 2u);
    nodes.push_back("/dev/uinput");

    const int byUser = runAs(allowedUid, allowedUid, {}, [&] { return openableNodes(nodes); });
    EXPECT_EQ(byUser, 0);
    // The same check, for the input group: the nodes' permissions are what keeps the user out.
    const Account account = serviceAccount();
    const int byService = runAs(account.uid, account.gid, {account.gid, inputGroup()},
                                [&] { return openableNodes(nodes); });
    EXPECT_EQ(byService, static_cast<int>(nodes.size()));
}

} // namespace
} // namespace brindlewave::vm
