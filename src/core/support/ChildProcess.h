#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace brindlewave::child_process {

struct SpawnRequest {
    // Run as given, without a search of PATH.
    std::string path;
    // After the program's own name.
    std::vector<std::string> arguments;
    // "NAME=value" entries; false: the caller's environment.
    bool replacesEnvironment = false;
    std::vector<std::string> environment;
    // When not negative, becomes the child's standard output and standard error.
    int outputDescriptor = -1;
    // The child leads a process group of its own, so the whole group can be signalled.
    bool leadsProcessGroup = false;
};

struct Spawned {
    pid_t pid = -1;
    // An errno value; 0 when the child started.
    int error = 0;
};

// Starts a child with no signal blocked and every signal's default action, whatever the calling
// thread blocks (the signal thread and the tap thread block some) or the process ignores.
Spawned spawn(const SpawnRequest& request);

} // namespace brindlewave::child_process
