// brindlewave-inputd: holds the input devices and the output device for the one user at the
// keyboard, runs the per-event decision with that user's rules, and tells the application only
// what it must act on.
#include "ConfiguredUsersPeerPolicy.h"
#include "InputService.h"
#include "LogindPeerPolicy.h"
#include "linux/EvdevInputSource.h"
#include "linux/UinputOutputSink.h"
#include "support/Files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <set>
#include <string>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>
#include <vector>

using namespace brindlewave;

namespace {

struct Arguments {
    std::string listenPath;
    std::string configPath = ConfiguredUsersPeerPolicy::defaultConfigPath;
    std::string user;
};

void fail(const std::string& message) {
    std::fprintf(stderr, "brindlewave-inputd: %s\n", message.c_str());
}

std::string errorText() {
    return std::strerror(errno);
}

constexpr const char* usage =
    "usage: brindlewave-inputd [--listen PATH] [--config PATH] [--user NAME]\n"
    "  --listen PATH  bind the socket itself instead of taking it from systemd\n"
    "  --config PATH  the users allowed where logind is absent (default %s)\n"
    "  --user NAME    started as root: drop to this user and its groups once the socket is bound\n";

std::optional<Arguments> parseArguments(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help") {
            std::printf(usage, ConfiguredUsersPeerPolicy::defaultConfigPath);
            std::exit(0);
        }
        if (i + 1 >= argc) {
            return std::nullopt;
        }
        const std::string value = argv[++i];
        if (option == "--listen") {
            arguments.listenPath = value;
        } else if (option == "--config") {
            arguments.configPath = value;
        } else if (option == "--user") {
            arguments.user = value;
        } else {
            return std::nullopt;
        }
    }
    return arguments;
}

// A stream socket: a rules document of up to 1 MiB is one message, and a datagram or sequenced
// packet that large would need socket buffers beyond the kernel's defaults.
int bindListeningSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        fail("socket path too long: " + path);
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        fail("socket: " + errorText());
        return -1;
    }
    // A socket left by an earlier run goes; any other file stays and the bind fails.
    struct stat existing {};
    if (lstat(path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode)) {
        ::unlink(path.c_str());
    }
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 16) != 0) {
        fail("cannot listen on " + path + ": " + errorText());
        ::close(fd);
        return -1;
    }
    // Anyone may connect: the service checks every peer itself.
    ::chmod(path.c_str(), 0666);
    return fd;
}

int activatedSocket() {
    const int count = sd_listen_fds(1);
    if (count != 1) {
        fail(count > 1
                 ? "systemd passed more than one socket"
                 : "no socket: start through brindlewave-inputd.socket or give --listen PATH");
        return -1;
    }
    const int fd = SD_LISTEN_FDS_START;
    if (sd_is_socket_unix(fd, SOCK_STREAM, 1, nullptr, 0) <= 0) {
        fail("the socket systemd passed is not a listening AF_UNIX stream socket");
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    return fd;
}

// Fails closed: any step that does not take leaves the process unusable, and it exits.
bool dropPrivileges(const std::string& user) {
    if (geteuid() != 0) {
        fail("--user needs the service to be started as root");
        return false;
    }
    errno = 0;
    const passwd* entry = getpwnam(user.c_str());
    if (entry == nullptr) {
        fail("unknown user " + user);
        return false;
    }
    const uid_t uid = entry->pw_uid;
    const gid_t gid = entry->pw_gid;
    if (initgroups(user.c_str(), gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
        fail("cannot become " + user + ": " + errorText());
        return false;
    }
    if (setuid(0) == 0 || geteuid() != uid || getegid() != gid) {
        fail("still privileged after dropping to " + user);
        return false;
    }
    return true;
}

std::shared_ptr<PeerPolicy> makePolicy(const std::string& configPath) {
    if (sd_booted() > 0) {
        std::shared_ptr<PeerPolicy> logind = LogindPeerPolicy::create();
        if (!logind) {
            fail("logind's session monitor cannot be made");
        }
        return logind;
    }
    const auto text = files::readFile(configPath, 64 * 1024);
    if (!text) {
        fail("no logind and no readable " + configPath + ": nobody is allowed");
        return std::make_shared<ConfiguredUsersPeerPolicy>(std::set<uid_t>{});
    }
    const auto entries = ConfiguredUsersPeerPolicy::parse(text.value());
    if (!entries) {
        fail(configPath + ": " + entries.error());
        return nullptr;
    }
    auto policy = ConfiguredUsersPeerPolicy::fromEntries(entries.value(),
                                                         ConfiguredUsersPeerPolicy::lookUpUser);
    if (!policy) {
        fail(configPath + ": " + policy.error());
        return nullptr;
    }
    return std::make_shared<ConfiguredUsersPeerPolicy>(std::move(policy).value());
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<Arguments> arguments = parseArguments(argc, argv);
    if (!arguments) {
        std::fprintf(stderr, usage, ConfiguredUsersPeerPolicy::defaultConfigPath);
        return 2;
    }
    // Before any thread starts, so every later thread inherits the mask and only the loop's
    // signalfd sees them.
    // A shell starts background jobs with SIGINT ignored, and an ignored signal never reaches a
    // signalfd.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd < 0) {
        fail("signalfd: " + errorText());
        return 1;
    }

    // Who may connect is known before anyone can.
    const std::shared_ptr<PeerPolicy> policy = makePolicy(arguments->configPath);
    if (!policy) {
        return 1;
    }
    const int listenFd = arguments->listenPath.empty() ? activatedSocket()
                                                       : bindListeningSocket(arguments->listenPath);
    if (listenFd < 0) {
        return 1;
    }
    // The devices are opened when rules arrive, so the user must reach them by its groups.
    if (!arguments->user.empty() && !dropPrivileges(arguments->user)) {
        return 1;
    }

    auto output = std::make_shared<UinputOutputSink>();
    auto input = std::make_shared<EvdevInputSource>(output);
    InputService::Options options;
    options.stopSignalFd = signalFd;
    {
        InputService service(listenFd, input, output, policy, options);
        sd_notify(0, "READY=1");
        service.run();
        sd_notify(0, "STOPPING=1");
    }
    ::close(listenFd);
    return 0;
}
