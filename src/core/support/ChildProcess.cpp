/*
 * Starts a program with posix_spawn, turning the request's strings into null-terminated pointer
 * arrays and its options into spawn attributes and file actions. It does not wait for the child:
 * the caller gets a pid, which it has to reap, or an errno value.
 */
#include "ChildProcess.h"

#include <csignal>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace brindlewave::child_process {

namespace {

// The pointers lead into the strings themselves, so `texts` must outlive the result and stay
// unchanged. An empty list gives just the null terminator.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

Spawned spawn(const SpawnRequest& request) {
    std::vector<std::string> argumentTexts;
    argumentTexts.reserve(request.arguments.size() + 1);
    argumentTexts.push_back(request.path);
    argumentTexts.insert(argumentTexts.end(), request.arguments.begin(), request.arguments.end());
    std::vector<char*> argv = pointersTo(argumentTexts);
    std::vector<std::string> environmentTexts = request.environment;
    std::vector<char*> envp = pointersTo(environmentTexts);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);

    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (request.leadsProcessGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 makes the child's own pid its group id.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    posix_spawnattr_setflags(&attributes, flags);
    if (request.outputDescriptor >= 0) {
        // The duplicates do not inherit close-on-exec, so the given descriptor may carry that flag
        // and the output still reaches the caller.
        posix_spawn_file_actions_adddup2(&actions, request.outputDescriptor, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, request.outputDescriptor, STDERR_FILENO);
    }

    Spawned spawned;
    spawned.error = ::posix_spawn(&spawned.pid, request.path.c_str(), &actions, &attributes,
                                  argv.data(), request.replacesEnvironment ? envp.data() : environ);
    if (spawned.error != 0) {
        spawned.pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return spawned;
}

} // namespace brindlewave::child_process
