// A crash inside the VM leaves no core file behind: print the stack on the console instead.
// Offsets are relative to the binary (addr2line -e vm_e2e_tests OFFSET on the host).
#include <execinfo.h>
#include <initializer_list>
#include <signal.h>
#include <unistd.h>

namespace {

void reportCrash(int signal) {
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    static const char heading[] = "\n*** crashed; stack:\n";
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, heading, sizeof heading - 1);
    ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

const bool installed = [] {
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
        ::signal(signal, reportCrash);
    }
    return true;
}();

} // namespace
