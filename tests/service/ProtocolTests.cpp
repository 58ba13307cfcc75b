/*
 * Checks the codec for frames between client and service in both directions: messages survive
 * encoding and decoding, malformed bytes are rejected, and the encoder refuses what the decoder
 * would not take. Valid frames come from frameOf, which runs the real encoder, while broken ones
 * are put together by rawFrame and postBody, since the encoder would not write them. Decoding has
 * three outcomes that the tests keep apart: an error, a success without a message while bytes are
 * still to come, and a success with the message and the number of bytes it used.
 */
#include "protocol/FrameCodec.h"

#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brindlewave::protocol {
namespace {

// A failed encode is recorded but does not end the test, so the caller still gets whatever the
// buffer holds.
std::vector<uint8_t> frameOf(const ClientMessage& message) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(encodeFrame(message, bytes));
    return bytes;
}

std::vector<uint8_t> frameOf(const ServiceMessage& message) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(encodeFrame(message, bytes));
    return bytes;
}

// Writes the lowest byte first and drops what does not fit the width: 0x10000 in four bytes gives
// 0, 0, 1, 0. The width must not exceed eight, because shifting a 64-bit value by 64 or more is
// undefined.
std::vector<uint8_t> littleEndian(uint64_t value, std::size_t bytes) {
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    return out;
}

// A braced part is a list of byte values, so {2} adds one byte holding 2, not two zero bytes.
std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// A frame written by hand: the header the codec would write around any body.
std::vector<uint8_t> rawFrame(uint16_t type, const std::vector<uint8_t>& body) {
    // The length counts the body alone, without the six header bytes. It matches even a body that
    // is cut short, so the decoder sees a complete frame and has to find the fault in the body
    // itself.
    return joined({littleEndian(body.size(), 4), littleEndian(type, 2), body});
}

PlatformEvent typedChunk() {
    PlatformEvent event;
    event.type = EventType::keyDown;
    event.flags = 0x100000;
    event.location = {-12.5, 3e6};
    // The value is zero, but the field is set: a frame records which fields are present apart from
    // their values.
    event.setField(EventField::keyboardEventKeycode, 0);
    event.setField(EventField::eventSourceUserData, 0x42525756);
    // The synthesizer's 16-unit chunks can split a surrogate pair: the half travels as it is.
    event.unicodeString = u"h\u00e9\U0001F600x\xD83D";
    return event;
}

PlatformEvent scrollEvent() {
    PlatformEvent event;
    event.type = EventType::scrollWheel;
    event.setField(EventField::scrollWheelEventDeltaAxis1, -3);
    // The lowest signed value has only its top bit set, so a codec that narrowed the field or
    // mishandled its sign would change it.
    event.setField(EventField::scrollWheelEventDeltaAxis2, INT64_MIN);
    event.setField(EventField::scrollWheelEventIsContinuous, 1);
    return event;
}

TEST(ProtocolTests, everyClientMessageSurvivesItsFrame) {
    const std::vector<ClientMessage> messages = {
        Hello{},
        Hello{7},
        SetRules{R"({"version":1,"rules":[{"name":"caf\u00e9 ☕"}]})", true},
        SetRules{"", false},
        StartCapture{},
        CancelCapture{},
        Post{typedChunk()},
        Post{scrollEvent()},
        Goodbye{},
        SetFocus{true, "org.gnome.Terminal"},
        SetFocus{true, ""},
        SetFocus{},
    };
    for (const ClientMessage& message : messages) {
        const std::vector<uint8_t> bytes = frameOf(message);
        const ClientFrameResult decoded = decodeClientFrame(bytes);
        ASSERT_TRUE(decoded) << decoded.error().reason;
        // The outer result only says there was no error; the optional inside must hold a message
        // before the lines below may dereference it.
        ASSERT_TRUE(decoded.value());
        EXPECT_EQ(decoded.value()->message, message) << "type index " << message.index();
        EXPECT_EQ(decoded.value()->frameBytes, bytes.size());
    }
}

TEST(ProtocolTests, everyServiceMessageSurvivesItsFrame) {
    // Both rule reports carry the same id, so only the frame type can tell them apart.
    Uuid id = Uuid::random();
    // Several values sit on the edge of what is allowed: key 0xFFFF, button 31 and a text of
    // exactly maximumTextBytes. Their neighbours, 0x10000, 32 and one byte more, are refused in
    // the tests below.
    const std::vector<ServiceMessage> messages = {
        Welcome{},
        Refused{RefusalReason::notAllowed, "Refused: user 1001 is not allowed — sorry"},
        Refused{RefusalReason::protocolError, ""},
        Replaced{},
        QuickActionFired{id},
        RemapPerformed{id},
        Captured{InputTrigger::stored(TriggerInput::key(0xFFFF), ModifierMask(0x8000000000000009))},
        Captured{InputTrigger::stored(TriggerInput::mouseButton(31), ModifierMask::shift)},
        Captured{InputTrigger::stored(TriggerInput::scrollWheel(ScrollDirection::right), {})},
        Status{true, "Paused — zero input overhead", 0x400001c00},
        Status{false, std::string(maximumTextBytes, 'x'), 0},
        EmergencyStop{},
        ReportsDropped{0xFFFFFFFFFFFF0001},
    };
    for (const ServiceMessage& message : messages) {
        const std::vector<uint8_t> bytes = frameOf(message);
        const ServiceFrameResult decoded = decodeServiceFrame(bytes);
        ASSERT_TRUE(decoded) << decoded.error().reason;
        ASSERT_TRUE(decoded.value());
        EXPECT_EQ(decoded.value()->message, message) << "type index " << message.index();
    }
}

TEST(ProtocolTests, framesArriveInPiecesAndBackToBack) {
    const std::vector<uint8_t> first = frameOf(ServiceMessage(Status{true, "Active", 7}));
    const std::vector<uint8_t> second = frameOf(ServiceMessage(EmergencyStop{}));
    const std::vector<uint8_t> stream = joined({first, second});
    // Every strict prefix of the first frame is incomplete, never an error.
    for (std::size_t length = 0; length < first.size(); ++length) {
        // The loop starts at length zero, so an empty buffer also counts as an incomplete frame.
        const auto partial = decodeServiceFrame(std::span(stream).first(length));
        ASSERT_TRUE(partial) << "prefix " << length;
        EXPECT_FALSE(partial.value()) << "prefix " << length;
    }
    const auto one = decodeServiceFrame(stream);
    ASSERT_TRUE(one && one.value());
    // The bytes of the second frame are already in the buffer. The size must cover the first frame
    // alone, because a reader skips that many bytes to find the next one.
    EXPECT_EQ(one.value()->frameBytes, first.size());
    const auto two = decodeServiceFrame(std::span(stream).subspan(first.size()));
    ASSERT_TRUE(two && two.value());
    EXPECT_EQ(two.value()->message, ServiceMessage(EmergencyStop{}));
}

TEST(ProtocolTests, aLaterHelloStillShowsItsVersion) {
    // A future client may say more; this service must still read the number to refuse it.
    const auto decoded = decodeClientFrame(rawFrame(0x01, joined({littleEndian(2, 4), {9, 9, 9}})));
    ASSERT_TRUE(decoded && decoded.value());
    // The version comes from the first four bytes, and the three nines after it are ignored. Other
    // messages get no such leniency: a single byte after an empty message is an error in the test
    // below.
    EXPECT_EQ(decoded.value()->message, ClientMessage(Hello{2}));
}

struct Rejection {
    const char* name;
    std::vector<uint8_t> bytes;
};

// Lays out the body of a post by hand, with zeros wherever the caller has no say. The part before
// the text takes 4 + 8 + 8 + 8 + 1 + 64 + 2 = 95 bytes, and each text unit adds two, so a body
// with three units has 101.
std::vector<uint8_t> postBody(uint32_t type, double x, uint8_t present, int64_t firstField,
                              uint16_t units) {
    std::vector<uint8_t> body = joined({littleEndian(type, 4),
                                        littleEndian(0, 8),
                                        littleEndian(std::bit_cast<uint64_t>(x), 8),
                                        littleEndian(0, 8),
                                        {present}});
    // The value goes into the first slot whatever the present byte says, which lets a caller build
    // a frame whose value and presence disagree.
    body = joined({body, littleEndian(static_cast<uint64_t>(firstField), 8)});
    // All eight slots are written, set or not, so the text count keeps its place; the loop starts
    // at one because the first slot is done.
    for (int i = 1; i < 8; ++i) {
        body = joined({body, littleEndian(0, 8)});
    }
    body = joined({body, littleEndian(units, 2)});
    for (uint16_t i = 0; i < units; ++i) {
        body = joined({body, littleEndian('a', 2)});
    }
    return body;
}

TEST(ProtocolTests, theServiceRejectsMalformedClientFrames) {
    const uint32_t keyDown = static_cast<uint32_t>(EventType::keyDown);
    // The check asks for an error but not for which one, so a new case should be right in
    // everything except its one fault. The two oversized frames end after the header and must fail
    // on the announced length, not wait for a body. A rules body holds one switch byte, four
    // length bytes and the document, so the maximum plus 6 is one byte too many.
    const std::vector<Rejection> cases = {
        {"unknown type", rawFrame(0x7F, {})},
        {"a service type sent by a client", rawFrame(0x81, littleEndian(1, 4))},
        {"oversized rules, from the header alone",
         joined({littleEndian(maximumRulesDocumentBytes + 6, 4), littleEndian(0x02, 2)})},
        {"oversized small message, from the header alone",
         joined({littleEndian(65, 4), littleEndian(0x03, 2)})},
        {"truncated hello", rawFrame(0x01, {1, 0})},
        {"body after an empty message", rawFrame(0x06, {0})},
        {"switch that is not a boolean", rawFrame(0x02, joined({{2}, littleEndian(0, 4)}))},
        {"document longer than its frame",
         rawFrame(0x02, joined({{1}, littleEndian(5, 4), {'{'}}))},
        {"document shorter than its frame",
         rawFrame(0x02, joined({{1}, littleEndian(1, 4), {'{', '}'}}))},
        {"document that is not UTF-8",
         rawFrame(0x02, joined({{1}, littleEndian(2, 4), {0xC3, 0x28}}))},
        {"document with an encoded surrogate",
         rawFrame(0x02, joined({{1}, littleEndian(3, 4), {0xED, 0xA0, 0x80}}))},
        {"document with an overlong slash",
         rawFrame(0x02, joined({{1}, littleEndian(2, 4), {0xC0, 0xAF}}))},
        {"post of a tap notice", rawFrame(0x05, postBody(0xFFFFFFFE, 0, 0, 0, 0))},
        {"post of an unknown type", rawFrame(0x05, postBody(13, 0, 0, 0, 0))},
        {"post at a location that is not a number",
         rawFrame(0x05, postBody(keyDown, NAN, 0, 0, 0))},
        {"post at an infinite location", rawFrame(0x05, postBody(keyDown, INFINITY, 0, 0, 0))},
        {"post with a value in a field that is not set",
         rawFrame(0x05, postBody(keyDown, 0, 0, 5, 0))},
        {"post with too much text",
         rawFrame(0x05, postBody(keyDown, 0, 0, 0, maximumPostedTextUnits + 1))},
        {"truncated post", rawFrame(0x05, littleEndian(keyDown, 4))},
    };
    for (const Rejection& rejection : cases) {
        const ClientFrameResult decoded = decodeClientFrame(rejection.bytes);
        // An incomplete frame counts as a success here, so this also catches a decoder that would
        // wait for more bytes.
        EXPECT_FALSE(decoded) << rejection.name;
    }
}

TEST(ProtocolTests, theClientRejectsMalformedServiceFrames) {
    // Values are picked just outside their range: a rule id has 16 bytes, so 15 and 17 are tried,
    // and scroll directions end at 3, so 4 is tried. In the cut character, 0xE2 announces three
    // bytes but only two follow in the text, itself included.
    const std::vector<Rejection> cases = {
        {"unknown type", rawFrame(0x89, {})},
        {"a client type sent by the service", rawFrame(0x05, {})},
        {"refusal with an unknown reason", rawFrame(0x82, joined({{9}, littleEndian(0, 2)}))},
        {"refusal with reason zero", rawFrame(0x82, joined({{0}, littleEndian(0, 2)}))},
        {"refusal whose text is not UTF-8",
         rawFrame(0x82, joined({{1}, littleEndian(1, 2), {0xFF}}))},
        {"refusal with a cut character",
         rawFrame(0x82, joined({{1}, littleEndian(2, 2), {0xE2, 0x80}}))},
        {"status text beyond the bound",
         rawFrame(0x87, joined({{1},
                                littleEndian(0, 8),
                                littleEndian(maximumTextBytes + 1, 2),
                                std::vector<uint8_t>(maximumTextBytes + 1, 'a')}))},
        {"status flag that is not a boolean",
         rawFrame(0x87, joined({{3}, littleEndian(0, 8), littleEndian(0, 2)}))},
        {"truncated rule id", rawFrame(0x85, std::vector<uint8_t>(15, 1))},
        {"rule id with a byte too many", rawFrame(0x84, std::vector<uint8_t>(17, 1))},
        {"capture of an unknown kind",
         rawFrame(0x86, joined({{3}, littleEndian(0, 4), littleEndian(0, 8)}))},
        {"capture of a key beyond 16 bits",
         rawFrame(0x86, joined({{0}, littleEndian(0x10000, 4), littleEndian(0, 8)}))},
        {"capture of a negative button",
         rawFrame(0x86, joined({{1}, littleEndian(0xFFFFFFFF, 4), littleEndian(0, 8)}))},
        {"capture of a fifth scroll direction",
         rawFrame(0x86, joined({{2}, littleEndian(4, 4), littleEndian(0, 8)}))},
    };
    for (const Rejection& rejection : cases) {
        const ServiceFrameResult decoded = decodeServiceFrame(rejection.bytes);
        EXPECT_FALSE(decoded) << rejection.name;
    }
}

TEST(ProtocolTests, theEncoderRefusesWhatTheDecoderWouldReject) {
    PlatformEvent notice;
    notice.type = EventType::tapDisabledByTimeout;
    PlatformEvent nowhere;
    nowhere.location = {NAN, 0};
    PlatformEvent wordy;
    wordy.unicodeString.assign(maximumPostedTextUnits + 1, u'a');
    // The long texts exceed their bounds by one byte, and 0xFF cannot occur in UTF-8. SetFocus may
    // not carry a text while its flag is false.
    const std::vector<ClientMessage> clientCases = {
        SetRules{std::string(maximumRulesDocumentBytes + 1, ' '), true},
        SetRules{"\xFF", true},
        SetFocus{false, "firefox"},
        SetFocus{true, std::string(maximumTextBytes + 1, 'a')},
        Post{notice},
        Post{nowhere},
        Post{wordy},
    };
    for (const ClientMessage& message : clientCases) {
        // The buffer starts with content because encoding appends to it. A refusal must leave
        // those bytes as they were, or a half-written frame would spoil whatever is queued before
        // it.
        std::vector<uint8_t> bytes = {1, 2, 3};
        EXPECT_FALSE(encodeFrame(message, bytes)) << "type index " << message.index();
        EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3})) << "nothing appended";
    }
    // 0xC3 opens a two-byte character that never ends, and button 32 is one past the highest that
    // passes.
    const std::vector<ServiceMessage> serviceCases = {
        Refused{RefusalReason::notAllowed, std::string(maximumTextBytes + 1, 'a')},
        Status{true, "\xC3", 0},
        Captured{InputTrigger::stored(TriggerInput::mouseButton(32), {})},
    };
    for (const ServiceMessage& message : serviceCases) {
        std::vector<uint8_t> bytes;
        EXPECT_FALSE(encodeFrame(message, bytes)) << "type index " << message.index();
        EXPECT_TRUE(bytes.empty());
    }
    // The largest document the protocol allows still goes.
    std::vector<uint8_t> bytes;
    // With its five bytes of switch and length, this body is one byte shorter than the one refused
    // from its header above.
    EXPECT_TRUE(encodeFrame(SetRules{std::string(maximumRulesDocumentBytes, ' '), true}, bytes));
    EXPECT_TRUE(decodeClientFrame(bytes));
}

} // namespace
} // namespace brindlewave::protocol
