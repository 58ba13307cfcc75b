#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brindlewave {

struct ShellResult {
    int32_t exitCode = 0;
    std::string output;
    friend bool operator==(const ShellResult&, const ShellResult&) = default;
};

// Runs a rule's command text in the user's login shell, standard output and error through one
// pipe, with a time-out that ends the command's whole process group.
class ShellRunner {
public:
    static constexpr std::size_t outputCharacterLimit = 4096;

    // "/bin/zsh" where it exists, else "/bin/bash", else "/bin/sh"; run with "-lc".
    static std::string loginShell();

    // Blocks the calling thread until the command and everything holding its output have ended.
    // A blank command returns {0, ""} at once without starting a shell.
    static ShellResult run(std::string_view command, std::chrono::duration<double> timeout);
};

} // namespace brindlewave
