#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace brindlewave {

// The core's texts are UTF-8.
inline QString qString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// No text is the empty text.
inline QString qStringOrEmpty(const std::optional<std::string>& text) {
    return text ? qString(*text) : QString();
}

} // namespace brindlewave
