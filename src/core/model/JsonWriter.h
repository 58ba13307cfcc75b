#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brindlewave {

// Why a value could not be written. `description` is the text shown to users.
struct EncodingError {
    std::string description;
};

// Writes JSON text straight into a string, in the form documents have always been stored in:
// every '/' escaped as "\/", other characters escaped as nlohmann's dump() escapes them (non-ASCII
// UTF-8 as it is), numbers in its spelling, and the indented layout its dump(2) produces. Members
// are written in the order given; ours come sorted by name, as the stored form always had them.
class JsonWriter {
public:
    enum class Layout { compact, indented };

    JsonWriter(std::string& output, Layout layout)
        : output_(output)
        , indented_(layout == Layout::indented) {}

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // Names the next value, inside an object.
    void key(std::string_view name);

    // Throws EncodingError for text that is not valid UTF-8, with the message nlohmann gave.
    void string(std::string_view text);
    void boolean(bool value);
    void null();
    void signedInteger(int64_t value);
    void unsignedInteger(uint64_t value);
    // A value that is not finite is written as null.
    void number(double value);

private:
    void beforeValue();
    void beginContainer(char opening);
    void endContainer(char closing);
    void newLine();
    void escaped(std::string_view text);

    std::string& output_;
    bool indented_;
    bool afterKey_ = false;
    // One entry per open object or array: whether it holds anything yet.
    std::vector<bool> hasElements_;
};

} // namespace brindlewave
