/*
 * Tests the input service through its socket, with InputServiceClient for ordinary traffic and
 * RawConnection for clients that break the protocol or stop reading. A test sends rules or
 * requests, waits in its ClientLog for the resulting status, and only then plays keys, because
 * messages and key events travel separately. play() returns what the simulated input delivered,
 * including releases the service posted since the deliveries were last taken. Much of the checking
 * concerns held keys: whichever way a client goes, a key pressed by a remap must be released.
 */
#include "ServiceTestSupport.h"

namespace brindlewave::testing {
namespace {

using Reason = InputServiceClient::DisconnectReason;
using protocol::RefusalReason;

class InputServiceTests : public ServiceFixture {
protected:
    const MappingRule remap =
        makeRule({TriggerInput::key(keyA), {}}, {MappingAction::RemapKey{keyB, {}}});

    // A client whose rules the service is deciding with: `remap` unless others are given.
    std::unique_ptr<InputServiceClient> connectDeciding(ClientLog& log,
                                                        std::vector<MappingRule> rules = {}) {
        auto client = connect(log);
        // An empty list falls back to the single remap, so a test that wants no rules has to call
        // connect() itself.
        EXPECT_TRUE(
            client->sendRules(rulesDocument(rules.empty() ? std::vector{remap} : rules), true));
        // Without this wait the first keys could pass before the rules are in force. These are
        // EXPECT checks because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(log.waitForStatus(EventTapEngine::statusActive));
        return client;
    }
};

TEST_F(InputServiceTests, aPeerThePolicyRefusesIsToldWhyAndNeverServed) {
    // Allows one user who is not the one running the test: with uid 1000, only 1001 would be
    // admitted.
    policy->allowOnly({getuid() + 1});
    start();
    InputServiceClient client(socketPath);
    const auto failure = client.connect(patience);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->reason, Reason::refused);
    EXPECT_EQ(failure->detail, "Refused: uid " + std::to_string(getuid()) + " is not at the seat.");
    EXPECT_FALSE(client.isConnected());

    // Refused as it connects, before it can say anything.
    RawConnection raw(socketPath);
    // This connection sends nothing, so the single message it receives must come from the policy
    // check and not from an answer to a hello.
    const auto messages = raw.receiveUntilClosed();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(std::get<protocol::Refused>(messages[0]).reason, RefusalReason::notAllowed);
}

TEST_F(InputServiceTests, connectionsThatDoNotFollowTheProtocolAreRefused) {
    InputService::Options options;
    // Shortened so that the case which never says hello ends quickly.
    options.helloTimeout = std::chrono::milliseconds(200);
    start(options);
    struct Case {
        const char* name;
        std::vector<protocol::ClientMessage> sent;
        RefusalReason reason;
    };
    const std::vector<Case> cases = {
        {"another version",
         {protocol::Hello{protocol::version + 1}},
         RefusalReason::unsupportedVersion},
        {"a post before hello", {protocol::Post{keyDown(keyB)}}, RefusalReason::protocolError},
        {"rules before hello", {protocol::SetRules{"{}", true}}, RefusalReason::protocolError},
        {"hello twice", {protocol::Hello{}, protocol::Hello{}}, RefusalReason::protocolError},
        {"rules the store cannot read",
         {protocol::Hello{}, protocol::SetRules{"{\"rules\": 3}", true}},
         RefusalReason::protocolError},
        {"no hello in time", {}, RefusalReason::protocolError},
    };
    for (const Case& entry : cases) {
        RawConnection raw(socketPath);
        for (const auto& message : entry.sent) {
            raw.send(message);
        }
        const auto messages = raw.receiveUntilClosed();
        ASSERT_FALSE(messages.empty()) << entry.name;
        // Only the last message has to be the refusal, since a case that starts with a valid hello
        // may get other messages before it.
        const auto* refused = std::get_if<protocol::Refused>(&messages.back());
        ASSERT_NE(refused, nullptr) << entry.name;
        EXPECT_EQ(refused->reason, entry.reason) << entry.name << ": " << refused->text;
    }
    // A frame the decoder rejects outright.
    RawConnection raw(socketPath);
    raw.sendBytes({0, 0, 0, 0, 0x7F, 0});
    const auto messages = raw.receiveUntilClosed();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(std::get<protocol::Refused>(messages[0]).reason, RefusalReason::protocolError);
    // Covers all the connections above, including the one that tried to post key B before its
    // hello.
    EXPECT_TRUE(takeDelivered(*input).empty());
}

TEST_F(InputServiceTests, rulesAreDecidedInTheServiceAndReportedByID) {
    start();
    const MappingRule quick =
        makeRule({TriggerInput::key(keyC), {}}, {MappingAction::TypeText{"hello"}});
    ClientLog log;
    auto client = connectDeciding(log, {remap, quick});

    // Six events give five deliveries. The press of C starts the quick action and is swallowed,
    // while its release still passes as "up 8". The last "down 11" is the physical B, hence
    // without "posted".
    EXPECT_EQ(play({keyDown(keyA), keyDown(keyA, 0, true), keyUp(keyA), keyDown(keyC), keyUp(keyC),
                    keyDown(keyB)}),
              (std::vector<std::string>{"down 11 posted", "down 11 repeat posted", "up 11 posted",
                                        "up 8", "down 11"}));
    // The press of A and its repeat count as one remap, so one report of each kind is expected.
    ASSERT_TRUE(log.waitFor([](const ClientLog& log) {
        return log.remaps.size() == 1 && log.quickActions.size() == 1;
    }));
    log.read([&](const ClientLog& log) {
        EXPECT_EQ(log.remaps[0], remap.id);
        EXPECT_EQ(log.quickActions[0], quick.id);
        EXPECT_EQ(
            log.statuses.back().mask,
            EventTapEngine::eventMask(RuleSnapshot::build({remap, quick}, true).snapshot, false));
    });

    // The switch off: the service keeps the rules and stops deciding.
    ASSERT_TRUE(client->sendRules(rulesDocument({remap, quick}), false));
    ASSERT_TRUE(log.waitForStatus(EventTapEngine::statusPaused));
    EXPECT_EQ(play({keyDown(keyA), keyUp(keyA)}), (std::vector<std::string>{"down 0", "up 0"}));
}

TEST_F(InputServiceTests, withoutDeviceAccessTheServiceWaitsAndDecidesNothing) {
    setDeviceAccess(false);
    start();
    ClientLog log;
    auto client = connect(log);
    ASSERT_TRUE(client->sendRules(rulesDocument({remap}), true));
    ASSERT_TRUE(log.waitForStatus(EventTapEngine::statusWaiting));
    EXPECT_FALSE(input->isRunning());
    // Without device access the key passes undecided. It also stays held, which matters for the
    // keys played below.
    EXPECT_EQ(play({keyDown(keyA)}), std::vector<std::string>{"down 0"});

    setDeviceAccess(true);
    // The rules are sent again after access returns, which gives the service a reason to try
    // starting the input.
    ASSERT_TRUE(client->sendRules(rulesDocument({remap}), true));
    ASSERT_TRUE(log.waitForStatus(EventTapEngine::statusActive));
    // The release comes first because A is still down from before. Its press went through
    // unmapped, so its release does too, and only the new press is remapped.
    EXPECT_EQ(play({keyUp(keyA), keyDown(keyA)}),
              (std::vector<std::string>{"up 0", "down 11 posted"}));
}

TEST_F(InputServiceTests, aNewConnectionReplacesTheOldOneWhichReleasesWhatItHeld) {
    start();
    ClientLog firstLog;
    auto first = connectDeciding(firstLog);
    // Leaves B held in the output on the first client's behalf, with the physical A still down.
    EXPECT_EQ(play({keyDown(keyA)}), std::vector<std::string>{"down 11 posted"});

    ClientLog secondLog;
    auto second = connect(secondLog);
    ASSERT_TRUE(firstLog.waitFor([](const ClientLog& log) { return !log.disconnects.empty(); }));
    EXPECT_EQ(firstLog.read([](const ClientLog& log) { return log.disconnects[0].reason; }),
              Reason::replaced);
    EXPECT_FALSE(first->isConnected());
    EXPECT_FALSE(first->post(keyDown(keyC)));
    // The newcomer finds nothing held and no rules: the physical key's release passes.
    ASSERT_TRUE(secondLog.waitForStatus(EventTapEngine::statusPaused));
    // Three keys give four deliveries. The leading "up 11 posted" is the release made when the
    // first client was replaced, and A then passes unmapped because the second client has sent no
    // rules.
    EXPECT_EQ(play({keyUp(keyA), keyDown(keyA), keyUp(keyA)}),
              (std::vector<std::string>{"up 11 posted", "up 0", "down 0", "up 0"}));

    ASSERT_TRUE(second->sendRules(rulesDocument({remap}), true));
    ASSERT_TRUE(secondLog.waitForStatus(EventTapEngine::statusActive));
    EXPECT_EQ(play({keyDown(keyA), keyUp(keyA)}),
              (std::vector<std::string>{"down 11 posted", "up 11 posted"}));
}

TEST_F(InputServiceTests, aClientThatStopsReadingIsDroppedWhileTheTapKeepsDeciding) {
    InputService::Options options;
    // Small buffers make unread reports pile up well within the presses below, so the limit is
    // reached while keys are still flowing.
    options.outgoingLimitBytes = 256;
    options.socketSendBufferBytes = 1;
    start(options);
    RawConnection silent(socketPath);
    silent.send(protocol::Hello{});
    silent.send(protocol::SetRules{rulesDocument({remap}), true});
    // Reads past the welcome and earlier statuses until the rules are in force. From here on the
    // client stays silent and reads nothing until the presses are over.
    for (;;) {
        const auto message = silent.receive();
        ASSERT_TRUE(message);
        const auto* status = std::get_if<protocol::Status>(&*message);
        if (status != nullptr && status->message == EventTapEngine::statusActive) {
            break;
        }
    }
    // Each remap is a report the client never reads; the keys keep flowing meanwhile.
    constexpr int presses = 3000;
    for (int i = 0; i < presses; ++i) {
        input->inject(keyDown(keyA));
        input->inject(keyUp(keyA));
    }
    // Returns what was still buffered before the service closed the connection. A client that had
    // been kept would have had one report for each press.
    const auto messages = silent.receiveUntilClosed();
    EXPECT_LT(messages.size(), static_cast<std::size_t>(presses)) << "it was dropped";
    // The loop welcomes the next client only once it has finished dropping the last one, held
    // keys released included.
    ClientLog log;
    auto next = connect(log);
    EXPECT_TRUE(next->isConnected());

    const std::vector<std::string> delivered = takeDelivered(*input);
    const auto count = [&](const std::string& described) {
        return std::count(delivered.begin(), delivered.end(), described);
    };
    // Each press was either remapped before the drop or passed after it. If 40 were remapped, for
    // instance, 2960 must have passed.
    EXPECT_EQ(count("down 11 posted") + count("down 0"), presses) << "every press was decided";
    EXPECT_GT(count("down 11 posted"), 0);
    EXPECT_GT(count("down 0"), 0) << "the rules went with the client";
    // Holds even if the drop fell between a press and its release, because dropping the client
    // posts the release that is still owed.
    EXPECT_EQ(count("down 11 posted"), count("up 11 posted")) << "no key left held";
}

TEST_F(InputServiceTests, aCaptureReturnsOneTriggerAndSwallowsIt) {
    start();
    ClientLog log;
    auto client = connect(log);
    ASSERT_TRUE(client->startCapture());
    ASSERT_TRUE(log.waitForStatus(EventTapEngine::statusActive));
    // The capture takes the first press, Command with C, and then ends, so the press of A that
    // follows passes normally.
    const std::vector<std::string> delivered =
        play({keyDown(keyC, commandFlag), keyUp(keyC, commandFlag), keyDown(keyA), keyUp(keyA)});
    EXPECT_EQ(std::count(delivered.begin(), delivered.end(), "down 8 ⌘"), 0) << "swallowed";
    EXPECT_EQ(std::count(delivered.begin(), delivered.end(), "down 0"), 1) << "one only";
    ASSERT_TRUE(log.waitFor([](const ClientLog& log) { return !log.captures.empty(); }));
    log.read([](const ClientLog& log) {
        ASSERT_EQ(log.captures.size(), 1u);
        EXPECT_EQ(log.captures[0], InputTrigger(TriggerInput::key(keyC), ModifierMask::command));
    });

    // A cancelled capture returns nothing and lets input through again.
    ASSERT_TRUE(log.waitForStatus(EventTapEngine::statusPaused));
    ASSERT_TRUE(client->startCapture());
    ASSERT_TRUE(log.waitForStatus(EventTapEngine::statusActive));
    ASSERT_TRUE(client->cancelCapture());
    ASSERT_TRUE(log.waitForStatus(EventTapEngine::statusPaused));
    EXPECT_EQ(play({keyDown(keyC)}), std::vector<std::string>{"down 8"});
    EXPECT_EQ(log.read([](const ClientLog& log) { return log.captures.size(); }), 1u);
}

TEST_F(InputServiceTests, theEmergencyStopIsForwardedAndTheSwitchGoesOff) {
    start();
    ClientLog log;
    auto client = connectDeciding(log);
    EXPECT_EQ(play({keyDown(keyA)}), std::vector<std::string>{"down 11 posted"});

    // The key combination itself is not delivered. The only output is the release of B, which the
    // remap was still holding.
    EXPECT_EQ(play({keyDown(keyEscape, controlFlag | optionFlag | commandFlag)}),
              std::vector<std::string>{"up 11 posted"});
    ASSERT_TRUE(log.waitFor([](const ClientLog& log) { return log.emergencyStops == 1; }));
    ASSERT_TRUE(log.waitForStatus(EventTapEngine::statusPaused));
    // A's release passes as it is because B has already been released, and the new press shows
    // that the remap no longer applies.
    EXPECT_EQ(play({keyUp(keyA), keyDown(keyA)}), (std::vector<std::string>{"up 0", "down 0"}));
    // An emergency stop switches the rules off but keeps the connection, unlike a refusal or a
    // replacement.
    EXPECT_TRUE(client->isConnected());
    EXPECT_TRUE(log.read([](const ClientLog& log) { return log.disconnects.empty(); }));
}

TEST_F(InputServiceTests, aSessionThatEndsReleasesHeldKeysAndDropsTheClient) {
    start();
    ClientLog log;
    auto client = connectDeciding(log);
    EXPECT_EQ(play({keyDown(keyA)}), std::vector<std::string>{"down 11 posted"});

    // Withdraws permission from a client that is already connected, which shows the policy is
    // applied after the welcome as well.
    policy->allowOnly({});
    ASSERT_TRUE(log.waitFor([](const ClientLog& log) { return !log.disconnects.empty(); }));
    log.read([](const ClientLog& log) {
        EXPECT_EQ(log.disconnects[0].reason, Reason::refused);
        EXPECT_NE(log.disconnects[0].detail.find("not at the seat"), std::string::npos);
    });
    // First the release posted when the client was dropped, then the physical release of A, which
    // no rule handles any more.
    EXPECT_EQ(play({keyUp(keyA)}), (std::vector<std::string>{"up 11 posted", "up 0"}));
}

TEST_F(InputServiceTests, stoppingTheServiceReleasesHeldKeys) {
    start();
    ClientLog log;
    auto client = connectDeciding(log);
    EXPECT_EQ(play({keyDown(keyA)}), std::vector<std::string>{"down 11 posted"});

    stopService();
    // No key is played here, so this release can only come from stopping the service.
    EXPECT_EQ(takeDelivered(*input), std::vector<std::string>{"up 11 posted"});
    ASSERT_TRUE(log.waitFor([](const ClientLog& log) { return !log.disconnects.empty(); }));
    EXPECT_EQ(log.read([](const ClientLog& log) { return log.disconnects[0].reason; }),
              Reason::serviceGone);
}

TEST_F(InputServiceTests, onlyTheWelcomedClientsPostsReachTheOutput) {
    start();
    ClientLog log;
    auto client = connect(log);
    PlatformEvent typed = keyDown(0);
    typed.unicodeString = u"h\u00e9";
    ASSERT_TRUE(client->post(typed));
    // A bare release with no press before it, to show that a post is delivered as sent.
    ASSERT_TRUE(client->post(keyUp(keyB)));
    // The loop reads in order: once the rules sent after the posts are in force, so are they.
    const MappingRule other =
        makeRule({TriggerInput::key(keyC), {}}, {MappingAction::RemapKey{keyA, {}}});
    // These rules concern only key C, so they mark a point in the message order without affecting
    // the two posts.
    ASSERT_TRUE(client->sendRules(rulesDocument({other}), true));
    ASSERT_TRUE(log.waitForStatus(EventTapEngine::statusActive));
    // The status shows that the service has handled the posts; this wait lets the simulated input
    // finish delivering them.
    input->waitUntilIdle();
    const auto delivered = input->delivered();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].event.unicodeString, u"h\u00e9");
    EXPECT_TRUE(delivered[0].synthetic);
    EXPECT_EQ(describe(delivered[1]), "up 11 posted");
}

} // namespace
} // namespace brindlewave::testing
