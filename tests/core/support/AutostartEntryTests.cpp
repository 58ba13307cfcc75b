/*
 * Checks the text and location of the desktop entry that starts the program at login: how a path
 * is escaped for the Exec line, the whole entry, and the folder it goes in. The folder depends on
 * environment variables, which are process-wide, so ScopedVariable changes them for one block and
 * restores them on exit.
 */
#include "support/AutostartEntry.h"
#include "support/Paths.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace brindlewave {
namespace {

// Sets an environment variable for a scope and puts the old value back.
class ScopedVariable {
public:
    // A null value unsets the variable instead of setting it. The name is kept as a bare pointer,
    // so it must outlive this object, as a string literal does.
    ScopedVariable(const char* name, const char* value)
        : name_(name) {
        // The old value is copied because the setenv or unsetenv below may invalidate the pointer
        // getenv returned.
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    // Empty means the variable was unset before, which the destructor restores differently from an
    // empty string.
    std::optional<std::string> old_;
};

// The desktop entry format's rules: reserved characters quote the argument; inside the
// quotes ", `, $ and \ take a backslash; % is doubled; then the value's own escapes double every
// backslash again (so a literal backslash is four, a dollar sign "\\$").
TEST(AutostartEntry, ExecArgumentsAreQuotedAndEscapedForTheDesktopEntryFormat) {
    // The raw literals show the exact bytes expected. A percent sign alone is doubled without
    // causing quotes, while a space, an apostrophe or a semicolon causes quotes but needs no
    // backslash. The input with \t holds a real tab, which must come out as a backslash and a
    // letter t. The (1) case needs the x delimiter because its text contains the )" that would end
    // a plain raw literal.
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/brindlewave", "/usr/bin/brindlewave"},
        {"/opt/My Apps/brindlewave", R"("/opt/My Apps/brindlewave")"},
        {"/opt/50%/brindlewave", "/opt/50%%/brindlewave"},
        {"/opt/a$b", R"("/opt/a\\$b")"},
        {"/opt/a\\b", R"("/opt/a\\\\b")"},
        {"/opt/\"q\"", R"("/opt/\\"q\\"")"},
        {"/opt/a`b", R"("/opt/a\\`b")"},
        {"/opt/it's", R"("/opt/it's")"},
        {"/opt/x;y&z|w", R"("/opt/x;y&z|w")"},
        {"/opt/~me/(1)", R"x("/opt/~me/(1)")x"},
        {"/opt/tab\there", R"("/opt/tab\there")"},
        {"/opt/café/brindlewave", "/opt/café/brindlewave"},
        {"/opt/100% sure", R"("/opt/100%% sure")"},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(autostart::execArgument(path), expected);
    }
}

TEST(AutostartEntry, TheEntryStartsThisProgramAtLogin) {
    EXPECT_EQ(autostart::entryText("/opt/Brindle Wave/bin/brindlewave"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Brindlewave\n"
              "GenericName=Input Remapper\n"
              "Comment=Remap keys, mouse buttons and the wheel, and launch actions with shortcuts\n"
              "Exec=\"/opt/Brindle Wave/bin/brindlewave\"\n"
              "Icon=org.brindlewave.Brindlewave\n"
              "Terminal=false\n"
              "StartupNotify=false\n"
              "X-GNOME-Autostart-enabled=true\n");
}

TEST(AutostartEntry, LivesUnderTheConfigurationHome) {
    {
        const ScopedVariable xdg("XDG_CONFIG_HOME", "/tmp/elsewhere");
        EXPECT_EQ(paths::configHome(), "/tmp/elsewhere");
        EXPECT_EQ(autostart::entryPath(),
                  "/tmp/elsewhere/autostart/org.brindlewave.Brindlewave.desktop");
    }
    const ScopedVariable home("HOME", "/home/ada");
    // Unset, empty and relative values must all fall back to .config under HOME, so HOME stays
    // fixed for the whole loop.
    for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative/config"}) {
        SCOPED_TRACE(ignored != nullptr ? ignored : "unset");
        const ScopedVariable xdg("XDG_CONFIG_HOME", ignored);
        EXPECT_EQ(paths::configHome(), "/home/ada/.config");
    }
}

} // namespace
} // namespace brindlewave
