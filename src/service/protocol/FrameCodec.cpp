/*
 * Translates protocol messages to and from binary frames: a header with body length and type, then
 * a body of little-endian fields. Decoding checks the header against its direction's limits before
 * waiting for the body, reads the body through a bounds-checked reader and accepts no leftover
 * bytes. An incomplete frame gives an empty result and a malformed one an error, so a stream's
 * reader can tell waiting from giving up. Encoding appends to the caller's buffer, reserves the
 * header, writes the body and fills the header in last, or cuts the buffer back when the message
 * cannot be encoded.
 */
#include "FrameCodec.h"

#include <bit>
#include <cmath>
#include <type_traits>

namespace brindlewave::protocol {
namespace {

// These numbers go on the wire, so both ends must agree on them and changing one breaks the
// exchange. Client messages lie below 0x80 and service messages have that bit set; each
// direction's limit function accepts its own half only.
enum class MessageType : uint16_t {
    hello = 0x01,
    setRules = 0x02,
    startCapture = 0x03,
    cancelCapture = 0x04,
    post = 0x05,
    goodbye = 0x06,
    setFocus = 0x07,
    welcome = 0x81,
    refused = 0x82,
    replaced = 0x83,
    quickActionFired = 0x84,
    remapPerformed = 0x85,
    captured = 0x86,
    status = 0x87,
    emergencyStop = 0x88,
    reportsDropped = 0x89,
};

// Room for the small bodies' fixed fields beside their text.
constexpr std::size_t smallBodyBytes = 64;
// The size of an event without its text, in the order writeEvent() lays it out: type, flags, x, y,
// the presence byte, eight bytes for each field and the text's length. It has to change together
// with writeEvent() and readEvent(), or the longest post would be turned away by its header.
constexpr std::size_t postFixedBytes = 4 + 8 + 8 + 8 + 1 + 8 * PlatformEvent::allFields.size() + 2;
constexpr int32_t highestButtonNumber = 31;

// The first byte of a trigger on the wire. It decides how the 32-bit value after it is read: as a
// key code, a button number or a scroll direction.
enum class TriggerKind : uint8_t { key = 0, mouseButton = 1, scrollWheel = 2 };

// The bodies the two directions accept, and the most each may hold.
std::optional<std::size_t> clientBodyLimit(uint16_t type) {
    // The number comes straight from the wire and may match no enumerator. The default catches
    // that case along with the service's own types, and readHeader() turns the empty result into
    // an error.
    switch (static_cast<MessageType>(type)) {
    case MessageType::hello:
    case MessageType::startCapture:
    case MessageType::cancelCapture:
    case MessageType::goodbye:
        return smallBodyBytes;
    case MessageType::setRules:
        // The switch byte, the 32-bit document length and the document itself.
        return 1 + 4 + maximumRulesDocumentBytes;
    case MessageType::setFocus:
        return smallBodyBytes + maximumTextBytes;
    case MessageType::post:
        // The text is sent as UTF-16 units of two bytes each.
        return postFixedBytes + 2 * maximumPostedTextUnits;
    default:
        return std::nullopt;
    }
}

// Only refused and status carry text and need the larger limit. The others fit the small one with
// room to spare: a rule id takes 16 bytes and a captured trigger 13.
std::optional<std::size_t> serviceBodyLimit(uint16_t type) {
    switch (static_cast<MessageType>(type)) {
    case MessageType::welcome:
    case MessageType::replaced:
    case MessageType::quickActionFired:
    case MessageType::remapPerformed:
    case MessageType::captured:
    case MessageType::emergencyStop:
    case MessageType::reportsDropped:
        return smallBodyBytes;
    case MessageType::refused:
    case MessageType::status:
        return smallBodyBytes + maximumTextBytes;
    default:
        return std::nullopt;
    }
}

// Decodes each sequence instead of only matching byte patterns. For E2 82 AC the lead byte gives
// 0x02, the next step 0x82 and the last 0x20AC, which is above the three-byte minimum of 0x800 and
// passes. C0 80 decodes to 0, below the two-byte minimum of 0x80, and is rejected as overlong.
// Empty text is valid.
bool isValidUTF8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t codePoint = 0;
        char32_t smallest = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1F;
            smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0F;
            smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07;
            smallest = 0x10000;
        } else {
            return false;
        }
        // A sequence cut short by the end of the text is invalid; testing this first keeps the
        // loop below inside the text.
        if (text.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto continuation = static_cast<uint8_t>(text[i + k]);
            if ((continuation & 0xC0) != 0x80) {
                return false;
            }
            codePoint = (codePoint << 6) | (continuation & 0x3F);
        }
        // Turns away overlong forms, numbers beyond Unicode's range and the UTF-16 surrogates,
        // none of which are valid UTF-8 even when the byte pattern fits.
        if (codePoint < smallest || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint < 0xE000)) {
            return false;
        }
        i += length;
    }
    return true;
}

// Asked on both sides: isEncodable() before an event is written, and readEvent() before a received
// number is stored as an EventType. One list therefore keeps encoder and decoder in agreement
// about what a post may hold.
bool isPostableType(uint32_t type) {
    switch (static_cast<EventType>(type)) {
    case EventType::leftMouseDown:
    case EventType::leftMouseUp:
    case EventType::rightMouseDown:
    case EventType::rightMouseUp:
    case EventType::keyDown:
    case EventType::keyUp:
    case EventType::flagsChanged:
    case EventType::scrollWheel:
    case EventType::otherMouseDown:
    case EventType::otherMouseUp:
        return true;
    default:
        return false;
    }
}

// Appends fields to a vector it only refers to, so the vector must outlive it. Bytes are produced
// by shifting, which makes the layout independent of the machine's byte order.
class ByteWriter {
public:
    explicit ByteWriter(std::vector<uint8_t>& out)
        : out_(out) {}

    // Works on the unsigned counterpart, lowest byte first. An int32_t of -2 becomes 0xFFFFFFFE
    // and is written as FE FF FF FF.
    template <typename Integer> void integer(Integer value) {
        using Unsigned = std::make_unsigned_t<Integer>;
        auto bits = static_cast<Unsigned>(value);
        for (std::size_t i = 0; i < sizeof(Integer); ++i) {
            out_.push_back(static_cast<uint8_t>(bits & 0xFF));
            bits = static_cast<Unsigned>(bits >> 8);
        }
    }
    void boolean(bool value) { integer<uint8_t>(value ? 1 : 0); }
    // Sends the bit pattern as a 64-bit integer, so the value arrives without rounding.
    void real(double value) { integer(std::bit_cast<uint64_t>(value)); }
    void bytes(std::string_view text) { out_.insert(out_.end(), text.begin(), text.end()); }

private:
    std::vector<uint8_t>& out_;
};

// Reads fields in order from bytes it only views. An integer or text that would run past the end
// gives none and leaves the offset where it was, so the offset never exceeds the size and
// remaining() cannot wrap.
class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes)
        : bytes_(bytes) {}

    template <typename Integer> std::optional<Integer> integer() {
        if (remaining() < sizeof(Integer)) {
            return std::nullopt;
        }
        std::make_unsigned_t<Integer> bits = 0;
        for (std::size_t i = 0; i < sizeof(Integer); ++i) {
            // Each byte is widened to 64 bits first, because shifting a plain int by 32 or more is
            // undefined. Read as a uint16_t, the bytes 34 12 give 0x34 | 0x1200 = 0x1234.
            bits = static_cast<decltype(bits)>(
                bits | static_cast<decltype(bits)>(uint64_t{bytes_[offset_ + i]} << (8 * i)));
        }
        offset_ += sizeof(Integer);
        return static_cast<Integer>(bits);
    }
    std::optional<bool> boolean() {
        const auto value = integer<uint8_t>();
        // Only 0 and 1 count as a flag. A missing byte and any other value both come back as none,
        // so callers report the two cases with one message.
        if (!value || *value > 1) {
            return std::nullopt;
        }
        return *value == 1;
    }
    std::optional<double> real() {
        const auto bits = integer<uint64_t>();
        if (!bits) {
            return std::nullopt;
        }
        return std::bit_cast<double>(*bits);
    }
    std::optional<std::string> bytes(std::size_t count) {
        if (remaining() < count) {
            return std::nullopt;
        }
        std::string text(reinterpret_cast<const char*>(bytes_.data() + offset_), count);
        offset_ += count;
        return text;
    }
    std::size_t remaining() const { return bytes_.size() - offset_; }
    void skipRest() { offset_ = bytes_.size(); }

private:
    std::span<const uint8_t> bytes_;
    std::size_t offset_ = 0;
};

DecodeError failure(std::string reason) {
    return DecodeError{std::move(reason)};
}

bool isValidText(std::string_view text) {
    return text.size() <= maximumTextBytes && isValidUTF8(text);
}

// The length goes out as 16 bits and nothing is checked here: each caller has put the text through
// isValidText() first.
void writeText(ByteWriter& writer, std::string_view text) {
    writer.integer(static_cast<uint16_t>(text.size()));
    writer.bytes(text);
}

// The claimed length is held against the limit before any text is copied. None stands for a
// truncated, overlong or badly encoded text alike, and the caller adds which message it was in.
std::optional<std::string> readText(ByteReader& reader) {
    const auto length = reader.integer<uint16_t>();
    if (!length || *length > maximumTextBytes) {
        return std::nullopt;
    }
    auto text = reader.bytes(*length);
    if (!text || !isValidUTF8(*text)) {
        return std::nullopt;
    }
    return text;
}

std::optional<Uuid> readUuid(ByteReader& reader) {
    std::array<uint8_t, 16> bytes{};
    for (uint8_t& byte : bytes) {
        const auto value = reader.integer<uint8_t>();
        if (!value) {
            return std::nullopt;
        }
        byte = *value;
    }
    return Uuid(bytes);
}

void writeUuid(ByteWriter& writer, const Uuid& id) {
    for (uint8_t byte : id.bytes()) {
        writer.integer(byte);
    }
}

// Applies the same tests as readEvent() to type, location and text length, so that an event
// failing them is stopped before it is sent. The finite test excludes NaN as well as the
// infinities.
bool isEncodable(const PlatformEvent& event) {
    return isPostableType(static_cast<uint32_t>(event.type)) && std::isfinite(event.location.x) &&
           std::isfinite(event.location.y) && event.unicodeString.size() <= maximumPostedTextUnits;
}

void writeEvent(ByteWriter& writer, const PlatformEvent& event) {
    writer.integer(static_cast<uint32_t>(event.type));
    writer.integer(event.flags);
    writer.real(event.location.x);
    writer.real(event.location.y);
    // Bit i tells whether allFields[i] is set, which keeps a field set to 0 apart from one never
    // set. With the fields at 0 and 2 set, the byte is 1 + 4 = 5. One byte has room for eight
    // fields.
    uint8_t present = 0;
    for (std::size_t i = 0; i < PlatformEvent::allFields.size(); ++i) {
        if (event.hasField(PlatformEvent::allFields[i])) {
            present = static_cast<uint8_t>(present | (1u << i));
        }
    }
    writer.integer(present);
    // Each field is written whether set or not, which gives the block a fixed size and lets the
    // reader go by position.
    for (EventField field : PlatformEvent::allFields) {
        writer.integer(event.field(field));
    }
    writer.integer(static_cast<uint16_t>(event.unicodeString.size()));
    for (char16_t unit : event.unicodeString) {
        writer.integer(static_cast<uint16_t>(unit));
    }
}

// Fills `event` in place: the values are decoded where they stay.
std::optional<DecodeError> readEvent(ByteReader& reader, PlatformEvent& event) {
    // Reading past the end merely gives none, so all five values can be read first and tested
    // together.
    const auto type = reader.integer<uint32_t>();
    const auto flags = reader.integer<uint64_t>();
    const auto x = reader.real();
    const auto y = reader.real();
    const auto present = reader.integer<uint8_t>();
    if (!type || !flags || !x || !y || !present) {
        return failure("post: truncated event");
    }
    if (!isPostableType(*type)) {
        return failure("post: event type " + std::to_string(*type) + " cannot be posted");
    }
    if (!std::isfinite(*x) || !std::isfinite(*y)) {
        return failure("post: location is not finite");
    }
    // From here on a failure leaves the event partly filled. That does no harm, because
    // decodeFrame() then returns the error and discards the frame that holds it.
    event.type = static_cast<EventType>(*type);
    event.flags = *flags;
    event.location = {*x, *y};
    for (std::size_t i = 0; i < PlatformEvent::allFields.size(); ++i) {
        const auto value = reader.integer<int64_t>();
        if (!value) {
            return failure("post: truncated fields");
        }
        // A value under a clear bit is refused instead of being silently lost. With a presence
        // byte of 5, the values at 0 and 2 are stored, even when 0, and the value at 1 must be 0.
        if ((*present >> i) & 1u) {
            event.setField(PlatformEvent::allFields[i], *value);
        } else if (*value != 0) {
            return failure("post: a field that is not set has a value");
        }
    }
    const auto units = reader.integer<uint16_t>();
    if (!units || *units > maximumPostedTextUnits) {
        return failure("post: text too long or missing");
    }
    // The text is resized only after the limit check, so the number in the message cannot cause a
    // larger allocation than the limit allows.
    event.unicodeString.resize(*units);
    for (char16_t& unit : event.unicodeString) {
        const auto value = reader.integer<uint16_t>();
        if (!value) {
            return failure("post: truncated text");
        }
        unit = static_cast<char16_t>(*value);
    }
    return std::nullopt;
}

// Holds a mouse button to the range of 0 to 31 that readTrigger() accepts; other kinds of trigger
// pass without a test.
bool isEncodable(const InputTrigger& trigger) {
    if (const auto* button = trigger.input.asMouseButton()) {
        return button->buttonNumber >= 0 && button->buttonNumber <= highestButtonNumber;
    }
    return true;
}

// Each kind has the same layout of kind, value and modifiers, so the reader can take all three
// before it looks at the kind.
void writeTrigger(ByteWriter& writer, const InputTrigger& trigger) {
    if (const auto* key = trigger.input.asKey()) {
        writer.integer(static_cast<uint8_t>(TriggerKind::key));
        writer.integer(static_cast<int32_t>(key->keyCode));
    } else if (const auto* button = trigger.input.asMouseButton()) {
        writer.integer(static_cast<uint8_t>(TriggerKind::mouseButton));
        writer.integer(button->buttonNumber);
    } else if (const auto* scroll = trigger.input.asScrollWheel()) {
        writer.integer(static_cast<uint8_t>(TriggerKind::scrollWheel));
        writer.integer(static_cast<int32_t>(scroll->direction.value()));
    }
    writer.integer(trigger.modifiers.rawValue);
}

Expected<InputTrigger, DecodeError> readTrigger(ByteReader& reader) {
    const auto kind = reader.integer<uint8_t>();
    const auto value = reader.integer<int32_t>();
    const auto modifiers = reader.integer<uint64_t>();
    if (!kind || !value || !modifiers) {
        return failure("captured: truncated trigger");
    }
    std::optional<TriggerInput> input;
    // A value out of range leaves the input empty and is reported after the switch, while an
    // unknown kind is reported at once. The key's range is tested before the cast to 16 bits,
    // which would otherwise turn 0x10041 into key 0x41.
    switch (static_cast<TriggerKind>(*kind)) {
    case TriggerKind::key:
        if (*value >= 0 && *value <= 0xFFFF) {
            input = TriggerInput::key(static_cast<uint16_t>(*value));
        }
        break;
    case TriggerKind::mouseButton:
        if (*value >= 0 && *value <= highestButtonNumber) {
            input = TriggerInput::mouseButton(*value);
        }
        break;
    case TriggerKind::scrollWheel:
        // The value is used as an index into the list of directions, so both ends of the range
        // matter: it is signed on the wire and could be negative.
        if (*value >= 0 && *value < static_cast<int32_t>(ScrollDirection::allCases().size())) {
            input = TriggerInput::scrollWheel(ScrollDirection::allCases()[*value]);
        }
        break;
    default:
        return failure("captured: unknown trigger kind " + std::to_string(*kind));
    }
    if (!input) {
        return failure("captured: trigger value out of range");
    }
    return InputTrigger::stored(*input, ModifierMask(*modifiers));
}

// Called once the body is complete, since the length is whatever follows the reserved header up to
// the end of the buffer. For a remap report with its 16-byte id, the length and type come out as
// 10 00 00 00 85 00.
void writeHeader(std::vector<uint8_t>& out, std::size_t headerAt, MessageType type) {
    auto bodyBytes = static_cast<uint32_t>(out.size() - headerAt - frameHeaderBytes);
    for (std::size_t i = 0; i < 4; ++i, bodyBytes >>= 8) {
        out[headerAt + i] = static_cast<uint8_t>(bodyBytes & 0xFF);
    }
    const auto typeNumber = static_cast<uint16_t>(type);
    out[headerAt + 4] = static_cast<uint8_t>(typeNumber & 0xFF);
    out[headerAt + 5] = static_cast<uint8_t>(typeNumber >> 8);
}

struct Header {
    uint32_t bodyBytes = 0;
    uint16_t type = 0;
};

// Reads the header and checks it against the direction's limits; none when the header itself is
// not complete.
template <typename Limit>
Expected<std::optional<Header>, DecodeError> readHeader(std::span<const uint8_t> bytes,
                                                        Limit limit) {
    if (bytes.size() < frameHeaderBytes) {
        return std::optional<Header>();
    }
    ByteReader reader(bytes.first(frameHeaderBytes));
    // Braces guarantee that the length is read before the type; as arguments in parentheses the
    // two reads could run in either order.
    Header header{*reader.integer<uint32_t>(), *reader.integer<uint16_t>()};
    const std::optional<std::size_t> most = limit(header.type);
    if (!most) {
        return failure("unknown message type " + std::to_string(header.type));
    }
    // Tested before the body has arrived, so a frame announcing too much is rejected at once
    // instead of being collected first.
    if (header.bodyBytes > *most) {
        return failure("message type " + std::to_string(header.type) + " is too long (" +
                       std::to_string(header.bodyBytes) + " bytes)");
    }
    return std::optional<Header>(header);
}

// Returns none on success, with the message in out. Leftover bytes are not looked at here:
// decodeFrame() rejects them afterwards, which is why hello has to skip its own.
std::optional<DecodeError> readClientBody(MessageType type, ByteReader& reader,
                                          ClientMessage& out) {
    switch (type) {
    case MessageType::hello: {
        const auto version = reader.integer<uint32_t>();
        if (!version) {
            return failure("hello: truncated");
        }
        // A later version may say more in its hello; this one must still read the number.
        reader.skipRest();
        out = Hello{*version};
        return std::nullopt;
    }
    case MessageType::setRules: {
        const auto enabled = reader.boolean();
        const auto length = reader.integer<uint32_t>();
        if (!enabled || !length) {
            return failure("set rules: bad switch or truncated");
        }
        // This length is a second one inside the body, independent of the header's, so it is
        // tested by itself before the document is copied.
        if (*length > maximumRulesDocumentBytes) {
            return failure("set rules: document too long");
        }
        auto document = reader.bytes(*length);
        if (!document) {
            return failure("set rules: truncated document");
        }
        if (!isValidUTF8(*document)) {
            return failure("set rules: document is not UTF-8");
        }
        out = SetRules{std::move(*document), *enabled};
        return std::nullopt;
    }
    case MessageType::setFocus: {
        const auto isKnown = reader.boolean();
        auto application = readText(reader);
        if (!isKnown || !application) {
            return failure("set focus: bad switch or text");
        }
        // A known focus may have an empty name, but a name together with an unknown focus
        // contradicts itself. The encoder refuses the same combination.
        if (!*isKnown && !application->empty()) {
            return failure("set focus: a name for an unknown focus");
        }
        out = SetFocus{*isKnown, std::move(*application)};
        return std::nullopt;
    }
    case MessageType::startCapture:
        out = StartCapture{};
        return std::nullopt;
    case MessageType::cancelCapture:
        out = CancelCapture{};
        return std::nullopt;
    case MessageType::post:
        // Puts an empty Post into the variant first and decodes into its event directly, so no
        // finished event has to be moved in.
        return readEvent(reader, out.emplace<Post>().event);
    case MessageType::goodbye:
        out = Goodbye{};
        return std::nullopt;
    // decodeClientFrame() does not get this far with such a type, because clientBodyLimit() has
    // already rejected it.
    default:
        return failure("unknown client message");
    }
}

std::optional<DecodeError> readServiceBody(MessageType type, ByteReader& reader,
                                           ServiceMessage& out) {
    switch (type) {
    case MessageType::welcome: {
        const auto version = reader.integer<uint32_t>();
        if (!version) {
            return failure("welcome: truncated");
        }
        // As with hello, extra content is passed over so that the version can still be read. The
        // 64-byte limit leaves room for 60 bytes after it.
        reader.skipRest();
        out = Welcome{*version};
        return std::nullopt;
    }
    case MessageType::refused: {
        const auto reason = reader.integer<uint8_t>();
        // Relies on notAllowed being the lowest reason and protocolError the highest, with no gaps
        // between them. A reason added outside that range is refused until these bounds move.
        if (!reason || *reason < static_cast<uint8_t>(RefusalReason::notAllowed) ||
            *reason > static_cast<uint8_t>(RefusalReason::protocolError)) {
            return failure("refused: unknown reason");
        }
        auto text = readText(reader);
        if (!text) {
            return failure("refused: bad text");
        }
        out = Refused{static_cast<RefusalReason>(*reason), std::move(*text)};
        return std::nullopt;
    }
    case MessageType::replaced:
        out = Replaced{};
        return std::nullopt;
    case MessageType::quickActionFired:
    // Both bodies consist of the rule's id alone, so the type decides which message is built.
    case MessageType::remapPerformed: {
        const auto id = readUuid(reader);
        if (!id) {
            return failure("report: truncated rule id");
        }
        if (type == MessageType::quickActionFired) {
            out = QuickActionFired{*id};
            return std::nullopt;
        }
        out = RemapPerformed{*id};
        return std::nullopt;
    }
    case MessageType::captured: {
        const auto trigger = readTrigger(reader);
        if (!trigger) {
            return trigger.error();
        }
        out = Captured{trigger.value()};
        return std::nullopt;
    }
    case MessageType::status: {
        // The mask precedes the text on the wire although it comes last when the Status is built;
        // the reads must follow the wire's order.
        const auto active = reader.boolean();
        const auto mask = reader.integer<uint64_t>();
        if (!active || !mask) {
            return failure("status: bad flag or truncated");
        }
        auto message = readText(reader);
        if (!message) {
            return failure("status: bad text");
        }
        out = Status{*active, std::move(*message), *mask};
        return std::nullopt;
    }
    case MessageType::emergencyStop:
        out = EmergencyStop{};
        return std::nullopt;
    case MessageType::reportsDropped: {
        const auto count = reader.integer<uint64_t>();
        if (!count) {
            return failure("reports dropped: truncated count");
        }
        out = ReportsDropped{*count};
        return std::nullopt;
    }
    default:
        return failure("unknown service message");
    }
}

// Reads and checks the header, then the body in place.
template <typename Message, typename Limit, typename ReadBody>
Expected<std::optional<DecodedFrame<Message>>, DecodeError>
decodeFrame(std::span<const uint8_t> bytes, Limit limit, ReadBody readBody) {
    auto header = readHeader(bytes, limit);
    if (!header) {
        return header.error();
    }
    // The subtraction cannot wrap, because a header was only returned when at least that many
    // bytes were there. With part of the body missing the result is empty, and the caller tries
    // again from the same start once more bytes are in.
    if (!header.value() || bytes.size() - frameHeaderBytes < header.value()->bodyBytes) {
        return std::optional<DecodedFrame<Message>>();
    }
    const Header found = *header.value();
    // The reader is given this frame's body only, so a wrong length inside it cannot reach into
    // the frame that follows in the buffer.
    ByteReader reader(bytes.subspan(frameHeaderBytes, found.bodyBytes));
    std::optional<DecodedFrame<Message>> frame(std::in_place);
    if (std::optional<DecodeError> error =
            readBody(static_cast<MessageType>(found.type), reader, frame->message)) {
        return std::move(*error);
    }
    // This also catches content in messages that have none, such as a goodbye with a body of one
    // byte.
    if (reader.remaining() != 0) {
        return failure("message type " + std::to_string(found.type) + " has " +
                       std::to_string(reader.remaining()) + " bytes too many");
    }
    // Header and body together: the next frame starts this many bytes further on.
    frame->frameBytes = frameHeaderBytes + std::size_t{found.bodyBytes};
    return frame;
}

// Joins several lambdas into one callable, from which std::visit picks the overload for the
// message at hand. A message type that no lambda accepts is a compile error, so a new one cannot
// be forgotten here.
template <typename... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
template <typename... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

ClientFrameResult decodeClientFrame(std::span<const uint8_t> bytes) {
    return decodeFrame<ClientMessage>(bytes, clientBodyLimit, readClientBody);
}

ServiceFrameResult decodeServiceFrame(std::span<const uint8_t> bytes) {
    return decodeFrame<ServiceMessage>(bytes, serviceBodyLimit, readServiceBody);
}

// Appends one frame and returns true, or returns false with the buffer as it was. Bytes already in
// the buffer are kept, so several messages can be queued in it one after another.
bool encodeFrame(const ClientMessage& message, std::vector<uint8_t>& out) {
    const std::size_t headerAt = out.size();
    out.resize(headerAt + frameHeaderBytes);
    ByteWriter writer(out);
    const std::optional<MessageType> type = std::visit(
        Overloaded{
            [&](const Hello& hello) -> std::optional<MessageType> {
                writer.integer(hello.version);
                return MessageType::hello;
            },
            [&](const SetRules& rules) -> std::optional<MessageType> {
                // The same size and UTF-8 rules as in readClientBody(), applied before sending.
                // The size test also comes before the length is narrowed to 32 bits.
                if (rules.document.size() > maximumRulesDocumentBytes ||
                    !isValidUTF8(rules.document)) {
                    return std::nullopt;
                }
                writer.boolean(rules.isEngineEnabled);
                writer.integer(static_cast<uint32_t>(rules.document.size()));
                writer.bytes(rules.document);
                return MessageType::setRules;
            },
            [&](const StartCapture&) -> std::optional<MessageType> {
                return MessageType::startCapture;
            },
            [&](const CancelCapture&) -> std::optional<MessageType> {
                return MessageType::cancelCapture;
            },
            [&](const Post& post) -> std::optional<MessageType> {
                if (!isEncodable(post.event)) {
                    return std::nullopt;
                }
                writeEvent(writer, post.event);
                return MessageType::post;
            },
            [&](const Goodbye&) -> std::optional<MessageType> { return MessageType::goodbye; },
            [&](const SetFocus& focus) -> std::optional<MessageType> {
                if (!isValidText(focus.application) ||
                    (!focus.isKnown && !focus.application.empty())) {
                    return std::nullopt;
                }
                writer.boolean(focus.isKnown);
                writeText(writer, focus.application);
                return MessageType::setFocus;
            },
        },
        message);
    if (!type) {
        // Takes back the reserved header, so that a refused message leaves no partial frame among
        // the queued bytes.
        out.resize(headerAt);
        return false;
    }
    writeHeader(out, headerAt, *type);
    return true;
}

// Takes the same steps for the service's messages. A text that is too long or not UTF-8 is not
// shortened or repaired: the call returns false and nothing is appended.
bool encodeFrame(const ServiceMessage& message, std::vector<uint8_t>& out) {
    const std::size_t headerAt = out.size();
    out.resize(headerAt + frameHeaderBytes);
    ByteWriter writer(out);
    const std::optional<MessageType> type = std::visit(
        Overloaded{
            [&](const Welcome& welcome) -> std::optional<MessageType> {
                writer.integer(welcome.version);
                return MessageType::welcome;
            },
            [&](const Refused& refused) -> std::optional<MessageType> {
                if (!isValidText(refused.text)) {
                    return std::nullopt;
                }
                writer.integer(static_cast<uint8_t>(refused.reason));
                writeText(writer, refused.text);
                return MessageType::refused;
            },
            [&](const Replaced&) -> std::optional<MessageType> { return MessageType::replaced; },
            [&](const QuickActionFired& fired) -> std::optional<MessageType> {
                writeUuid(writer, fired.ruleID);
                return MessageType::quickActionFired;
            },
            [&](const RemapPerformed& performed) -> std::optional<MessageType> {
                writeUuid(writer, performed.ruleID);
                return MessageType::remapPerformed;
            },
            [&](const Captured& captured) -> std::optional<MessageType> {
                // A button outside 0 to 31 fails the whole message, since the receiver would
                // reject it as out of range.
                if (!isEncodable(captured.trigger)) {
                    return std::nullopt;
                }
                writeTrigger(writer, captured.trigger);
                return MessageType::captured;
            },
            [&](const Status& status) -> std::optional<MessageType> {
                if (!isValidText(status.message)) {
                    return std::nullopt;
                }
                writer.boolean(status.isActive);
                // Flag, mask, then text: the order in which readServiceBody() takes them.
                writer.integer(status.mask);
                writeText(writer, status.message);
                return MessageType::status;
            },
            [&](const EmergencyStop&) -> std::optional<MessageType> {
                return MessageType::emergencyStop;
            },
            [&](const ReportsDropped& dropped) -> std::optional<MessageType> {
                writer.integer(dropped.count);
                return MessageType::reportsDropped;
            },
        },
        message);
    if (!type) {
        out.resize(headerAt);
        return false;
    }
    writeHeader(out, headerAt, *type);
    return true;
}

} // namespace brindlewave::protocol
