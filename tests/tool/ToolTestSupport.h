/*
 * Runs the tool's binary in a throwaway folder and hands back its exit status and output for tests
 * to check. SetUp makes the folder, childEnvironment points the child's home, configuration and
 * temporary folders into it, run starts the binary and waits for it, and TearDown deletes the
 * folder with its contents. A test that has to talk to a running child can spawn it itself with
 * childEnvironment and pointers.
 */
#pragma once

#include "storage/PersistedConfiguration.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

// POSIX leaves this declaration to the program. It has to stand outside the namespace, or it would
// name another variable.
extern char** environ;

namespace brindlewave::tool_tests {

inline std::filesystem::path documentFixture(const std::string& name) {
    return std::filesystem::path(BRINDLEWAVE_FIXTURES_DIR) / "documents" / name;
}

// A file that cannot be opened reads as an empty string, with no failure reported.
inline std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline PersistedConfiguration decodeFile(const std::filesystem::path& path) {
    auto document = PersistedConfiguration::decode(readBytes(path));
    // ADD_FAILURE and not an ASSERT, which would return without a value. The test is marked as
    // failed but goes on with a default configuration.
    if (!document) {
        ADD_FAILURE() << path << ": " << document.error().description();
        return {};
    }
    return std::move(document.value());
}

struct ToolRun {
    // Stays -1 when the child could not be started; a child that ended gives 0 or more.
    int status = -1;
    std::string out;
    std::string err;
};

// Each test runs the real binary in a folder of its own, with HOME and XDG_CONFIG_HOME inside it,
// so that the user's own rules file is never touched.
class ToolTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "brindlewave-tool-XXXXXX").string();
        // mkdtemp fills in the X's within the string itself, so the string must be writable and
        // holds the real path only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        std::filesystem::create_directory(folder_ / "home");
        std::filesystem::create_directory(temporaryFolder());
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path configFolder() const { return folder_ / "config"; }
    // TMPDIR of the child: what it leaves behind there shows.
    std::filesystem::path temporaryFolder() const { return folder_ / "tmp"; }
    std::filesystem::path defaultRulesFile() const {
        return configFolder() / "Brindlewave" / "rules.json";
    }

    // A copy of a fixture at `target`, its folders created.
    void install(const std::string& fixture, const std::filesystem::path& target) const {
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(documentFixture(fixture), target,
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // The test's own environment, with the home, configuration and temporary folders inside the
    // test's folder.
    std::vector<std::string> childEnvironment() const {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view variable(*entry);
            // The = is part of each prefix, so a variable whose name merely begins with HOME is
            // kept. The old entries are dropped because with duplicates a lookup may find the
            // first.
            if (!variable.starts_with("HOME=") && !variable.starts_with("XDG_CONFIG_HOME=") &&
                !variable.starts_with("TMPDIR=")) {
                environment.emplace_back(variable);
            }
        }
        environment.push_back("HOME=" + (folder_ / "home").string());
        environment.push_back("XDG_CONFIG_HOME=" + configFolder().string());
        environment.push_back("TMPDIR=" + temporaryFolder().string());
        return environment;
    }

    ToolRun run(const std::vector<std::string>& arguments) const {
        std::vector<std::string> environment = childEnvironment();

        std::vector<std::string> argv{BRINDLEWAVE_TOOL_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // Files and not pipes: nobody reads while the child runs, and a full pipe would block it
        // for ever. They lie outside temporaryFolder, so they do not count as the child's
        // leftovers.
        const auto out = folder_ / "stdout";
        const auto err = folder_ / "stderr";

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr,
                                        pointers(argv).data(), pointers(environment).data());
        posix_spawn_file_actions_destroy(&actions);
        ToolRun result;
        // posix_spawn returns the error number itself, so errno is not consulted.
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
            return result;
        }
        // The wait has no deadline, so run suits commands that end by themselves. Death by a
        // signal is reported as 128 plus its number: SIGKILL, 9, gives 137.
        int status = 0;
        ::waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.out = readBytes(out);
        result.err = readBytes(err);
        return result;
    }

    // A NULL-terminated argv or envp over the strings.
    static std::vector<char*> pointers(std::vector<std::string>& strings) {
        // The pointers borrow from the strings, which must stay alive and unchanged while the
        // result is in use.
        std::vector<char*> result;
        for (std::string& text : strings) {
            result.push_back(text.data());
        }
        result.push_back(nullptr);
        return result;
    }

private:
    std::filesystem::path folder_;
};

} // namespace brindlewave::tool_tests
