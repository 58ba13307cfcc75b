/*
 * Switches the input service on and off by running system tools one after another and turning
 * failures into text. Each step is a Command that run starts directly and waits for, an empty
 * string from it meaning success. install stops at the first failure and lets rollBack undo what
 * it can, and ends by confirming the socket with checkListening; remove tries its steps regardless
 * and gathers the errors. Both need a running systemd, and both delete the legacy files before
 * udev reloads, because udev would otherwise read the old rule again.
 */
#include "linux/InputServiceSetup.h"

#include "support/ChildProcess.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brindlewave {

namespace {

namespace fs = std::filesystem;
namespace setup = InputServiceSetup;

struct Command {
    std::string_view tool;
    std::vector<std::string> arguments;
};

// One step of install. `what` is worded to follow "could not" and also to stand in rollBack's
// lists. An empty `undo` means the step's effect is left in place.
struct Step {
    std::string_view what;
    Command command;
    // Run in order when a later step fails, or this one does halfway.
    std::vector<Command> undo;
};

// For messages only: arguments are joined with spaces and not quoted, while run passes them on as
// separate strings.
std::string shown(const Command& command) {
    std::string text(command.tool);
    for (const std::string& argument : command.arguments) {
        text += " " + argument;
    }
    return text;
}

// Returns the match from the first folder in search order, or an empty string when no folder has
// the tool as an executable.
std::string findTool(const setup::Options& options, std::string_view name) {
    for (const fs::path& folder : options.toolFolders) {
        const fs::path path = folder / name;
        if (::access(path.c_str(), X_OK) == 0) {
            return path.string();
        }
    }
    return {};
}

// Fixed arguments and a minimal environment: nothing of the caller's session reaches the tools.
// Their own messages go where ours do. Empty when the tool ran and succeeded.
std::string run(const setup::Options& options, const Command& command) {
    const std::string path = findTool(options, command.tool);
    if (path.empty()) {
        return std::string(command.tool) + " is not installed";
    }
    child_process::SpawnRequest request;
    request.path = path;
    request.arguments = command.arguments;
    request.replacesEnvironment = true;
    // The tool itself is started by the path found above; this PATH serves programs the tool
    // starts in turn. LC_ALL=C keeps messages untranslated.
    request.environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"};
    const child_process::Spawned spawned = child_process::spawn(request);
    if (spawned.error != 0) {
        return "cannot run " + path + ": " + std::strerror(spawned.error);
    }
    int status = 0;
    // A signal handler can interrupt the wait while the tool still runs, so EINTR waits again. The
    // tool must have ended before the next step can build on its result.
    while (::waitpid(spawned.pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return "lost " + path + ": " + std::strerror(errno);
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return {};
    }
    if (WIFEXITED(status)) {
        return "`" + shown(command) + "` failed with status " + std::to_string(WEXITSTATUS(status));
    }
    // Without WUNTRACED, waitpid reports only children that ended, so what is left here is death
    // by a signal.
    return "`" + shown(command) + "` was killed by signal " + std::to_string(WTERMSIG(status));
}

bool systemdRuns(const setup::Options& options) {
    // What sd_booted() checks: systemd creates the folder at boot, nothing else does.
    struct stat status {};
    // lstat does not follow links, so a symbolic link in this place does not count.
    return ::lstat((options.root / "run/systemd/system").c_str(), &status) == 0 &&
           S_ISDIR(status.st_mode);
}

const char* const noSystemd = "systemd is not running on this computer; the input service needs it";

// Empty on success. Each deleted file is named in the notes.
std::string deleteLegacyFiles(const setup::Options& options, setup::Result& result) {
    bool deletedRule = false;
    for (const std::string_view relative : setup::legacyFiles) {
        // The entries must stay relative: joining an absolute path would discard options.root.
        const fs::path path = options.root / relative;
        // ENOENT is the normal case of a file never written or already deleted, so repeated runs
        // succeed. Another error ends the loop, with the files deleted so far already in the
        // notes.
        if (::unlink(path.c_str()) != 0) {
            if (errno == ENOENT) {
                continue;
            }
            return "cannot delete " + path.string() + ": " + std::strerror(errno);
        }
        result.notes.push_back("Deleted " + path.string() + ", left by an earlier version.");
        // The udev rule has to stay first in legacyFiles, since only its deletion calls for the
        // note on access below.
        deletedRule = deletedRule || relative == setup::legacyFiles.front();
    }
    if (deletedRule) {
        // udev keeps the tags it once gave a device, and logind grants access by them.
        result.notes.push_back("Programs may keep the access it gave them to keyboards and mice "
                               "until the computer restarts.");
    }
    return {};
}

std::vector<std::string> arguments(std::initializer_list<std::string_view> list) {
    // A std::string is made from a string_view only explicitly, so the vector is built from the
    // iterator range, which does that conversion.
    return {list.begin(), list.end()};
}

Command reloadUdev() {
    return {"udevadm", arguments({"control", "--reload"})};
}

// Only the devices our files are about: uinput, whose group the service's rule sets, and the
// input devices, which the legacy rule tagged.
Command triggerUinput() {
    // Reloading rules does not touch devices that already exist; a change event makes udev run the
    // rules again for uinput.
    return {"udevadm", arguments({"trigger", "--action=change", "--subsystem-match=misc",
                                  "--sysname-match=uinput"})};
}

Command triggerInput() {
    return {"udevadm", arguments({"trigger", "--action=change", "--subsystem-match=input"})};
}

// Asked for opposite reasons: checkListening wants this to succeed, remove wants it to fail.
Command socketIsActive() {
    return {"systemctl", arguments({"is-active", "--quiet", setup::socketUnit})};
}

// Serves as install's undo and as the start of remove. The socket goes first because, while it
// listens, a new connection could start the service again.
std::vector<Command> stopService() {
    return {{"systemctl", arguments({"disable", "--now", setup::socketUnit})},
            {"systemctl", arguments({"stop", setup::serviceUnit})}};
}

// Empty when the socket unit is active and its socket is where the application connects.
std::string checkListening(const setup::Options& options) {
    if (std::string error = run(options, socketIsActive()); !error.empty()) {
        return std::string(setup::socketUnit) + " is not active after starting it";
    }
    const fs::path socket = options.root / setup::socketPath;
    struct stat status {};
    // An active unit may listen on another path, so the file itself is checked too; a symbolic
    // link to a socket does not pass.
    if (::lstat(socket.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) {
        return std::string(setup::socketUnit) + " is active but " + socket.string() +
               " is not its socket";
    }
    return {};
}

// Undoes the steps in reverse order; says what was undone and what could not be.
std::string rollBack(const setup::Options& options, const std::vector<const Step*>& started) {
    std::string undone;
    std::string failed;
    for (auto step = started.rbegin(); step != started.rend(); ++step) {
        if ((*step)->undo.empty()) {
            continue;
        }
        std::string error;
        // The remaining undo commands run even after one fails; the first error is the one
        // reported.
        for (const Command& command : (*step)->undo) {
            std::string commandError = run(options, command);
            if (error.empty()) {
                error = std::move(commandError);
            }
        }
        std::string& list = error.empty() ? undone : failed;
        list += (list.empty() ? "" : ", ") + std::string((*step)->what);
        if (!error.empty()) {
            list += " (" + error + ")";
        }
    }
    std::string text;
    if (!undone.empty()) {
        text += "; undone: " + undone;
    }
    if (!failed.empty()) {
        text += "; could not undo: " + failed;
    }
    return text;
}

} // namespace

// The order of the steps matters: uinput must be loaded before its device can be triggered, the
// rules reloaded before both triggers, and systemd must re-read its units before it enables the
// socket. Only the last step has an undo, so an earlier failure leaves what came before in place,
// and deleted legacy files stay deleted.
setup::Result setup::install(const Options& options) {
    Result result;
    if (!systemdRuns(options)) {
        result.error = noSystemd;
        return result;
    }
    if (std::string error = deleteLegacyFiles(options, result); !error.empty()) {
        result.error = std::move(error);
        return result;
    }
    // The user first: udev looks up the rule's group when it reads the rules.
    const std::array<Step, 7> steps{{
        {"create the system user", {"systemd-sysusers", arguments({sysusersFile})}, {}},
        {"load the uinput module", {"modprobe", arguments({"uinput"})}, {}},
        {"reload the udev rules", reloadUdev(), {}},
        {"apply them to uinput", triggerUinput(), {}},
        {"apply them to the input devices", triggerInput(), {}},
        {"reload systemd", {"systemctl", arguments({"daemon-reload"})}, {}},
        {"start the input service's socket",
         {"systemctl", arguments({"enable", "--now", socketUnit})},
         stopService()},
    }};
    // Points into `steps`, which outlives it. A step is added before it runs, so its own undo
    // happens too when it fails halfway.
    std::vector<const Step*> started;
    for (const Step& step : steps) {
        started.push_back(&step);
        if (std::string error = run(options, step.command); !error.empty()) {
            result.error =
                "could not " + std::string(step.what) + ": " + error + rollBack(options, started);
            return result;
        }
    }
    // Every step has been started by now, so a socket that fails this check is disabled and
    // stopped again.
    if (std::string error = checkListening(options); !error.empty()) {
        result.error = error + rollBack(options, started);
    }
    return result;
}

// Leaves the uinput module loaded and the system user in place. Errors are collected, so a unit
// that will not stop does not keep the legacy files from being deleted.
setup::Result setup::remove(const Options& options) {
    Result result;
    if (!systemdRuns(options)) {
        result.error = noSystemd;
        return result;
    }
    std::vector<std::string> errors;
    for (const Command& command : stopService()) {
        if (std::string error = run(options, command); !error.empty()) {
            errors.push_back(std::move(error));
        }
    }
    if (std::string error = deleteLegacyFiles(options, result); !error.empty()) {
        errors.push_back(std::move(error));
    }
    for (const Command& command : {reloadUdev(), triggerUinput(), triggerInput()}) {
        if (std::string error = run(options, command); !error.empty()) {
            errors.push_back(std::move(error));
        }
    }
    // The sense is reversed here: an empty string from run means the socket is still active, which
    // is the failure.
    if (run(options, socketIsActive()).empty()) {
        errors.push_back(std::string(socketUnit) + " is still active");
    }
    // Two errors a and b become "a; b"; with none the text stays empty and the Result converts to
    // true.
    for (const std::string& error : errors) {
        result.error += (result.error.empty() ? "" : "; ") + error;
    }
    return result;
}

} // namespace brindlewave
