// Runs as root through pkexec: turns the installed input service on or off. It takes one fixed
// verb and nothing else, so the caller controls nothing but which of the two happens.

#include "linux/InputServiceSetup.h"

#include <iostream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int usageError = 2;

} // namespace

int main(int argc, char** argv) {
    const std::string_view verb = argc == 2 ? argv[1] : "";
    if (verb != "install" && verb != "remove") {
        std::cerr << "usage: brindlewave-access-helper install|remove\n";
        return usageError;
    }
    if (::geteuid() != 0) {
        std::cerr << "brindlewave-access-helper: must run as root (through pkexec)\n";
        return 1;
    }
    ::umask(022);

    const bool installing = verb == "install";
    const auto result = installing ? brindlewave::InputServiceSetup::install()
                                   : brindlewave::InputServiceSetup::remove();
    for (const std::string& note : result.notes) {
        std::cout << "brindlewave-access-helper: " << note << "\n";
    }
    if (!result) {
        std::cerr << "brindlewave-access-helper: " << result.error << "\n";
        return 1;
    }
    std::cout << (installing ? "brindlewave-access-helper: the input service is on\n"
                             : "brindlewave-access-helper: the input service is off\n");
    return 0;
}
