/*
 * Turns the first command-line argument into a call of the matching subcommand, whose result
 * becomes the exit status. Each subcommand gets only the arguments after its own name.
 */
#include "ToolCommand.h"
#include "support/TerminationSignals.h"

#include <algorithm>
#include <iostream>
#include <span>
#include <string_view>
#include <vector>

using namespace brindlewave::tool;

namespace {

void printUsage(std::ostream& out) {
    out << "usage: " << checkUsage << '\n'
        << "       " << exportUsage << '\n'
        << "       " << importUsage << '\n'
        << "       " << simulateUsage << '\n'
        << "       " << monitorUsage << '\n';
}

} // namespace

int main(int argc, char** argv) {
    // Before any thread starts, so that every thread inherits the blocked signals.
    brindlewave::TerminationSignals::shared().install();
    // Skips the program name; min keeps the range valid and empty when argc is 0. The views point
    // into argv, and rest points into this vector.
    const std::vector<std::string_view> arguments(argv + std::min(argc, 1), argv + argc);
    if (arguments.empty()) {
        printUsage(std::cerr);
        return exitUsage;
    }
    const std::string_view command = arguments.front();
    // The empty case has returned above, so begin() + 1 is in range.
    const std::span<const std::string_view> rest(arguments.begin() + 1, arguments.end());
    if (command == "check") {
        return runCheck(rest);
    }
    if (command == "export") {
        return runExport(rest);
    }
    if (command == "import") {
        return runImport(rest);
    }
    if (command == "simulate") {
        return runSimulate(rest);
    }
    if (command == "monitor") {
        return runMonitor(rest);
    }
    // Help with further arguments falls through to the usage error: standard error and status 2.
    if ((command == "--help" || command == "-h" || command == "help") && rest.empty()) {
        printUsage(std::cout);
        return exitSuccess;
    }
    printUsage(std::cerr);
    return exitUsage;
}
