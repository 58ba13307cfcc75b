#pragma once

#include "VirtualInput.h"
#include "environment/AppEnvironment.h"
#include "linux/EvdevInputSource.h"
#include "linux/UinputOutputSink.h"
#include "model/MappingRule.h"
#include "support/DrainedMainQueue.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

namespace brindlewave::vm {

// Catalog key codes the tests use.
namespace keys {
inline constexpr uint16_t a = 0;
inline constexpr uint16_t b = 11;
inline constexpr uint16_t c = 8;
inline constexpr uint16_t x = 7;
inline constexpr uint16_t j = 38;
inline constexpr uint16_t f5 = 96;
inline constexpr uint16_t f12 = 111;
inline constexpr uint16_t leftArrow = 123;
} // namespace keys

inline constexpr const char* outputDeviceName = "Brindlewave virtual input";

// Records what it is asked to open instead of opening it.
class RecordingDesktop final : public DesktopServices {
public:
    std::optional<std::string> openApplication(const std::string& path) override;
    bool openURL(const std::string& uri) override;
    bool fileExists(const std::string& path) override;
    std::vector<RunningApplication> runningApplications() override { return {}; }
    std::string iconNameForFile(const std::string&) override { return {}; }
    std::vector<std::string> opened() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
};

MappingRule makeRule(InputTrigger trigger, MappingAction action);
MappingRule keyRemap(uint16_t from, uint16_t to, ModifierMask modifiers = {});

// A private folder in the temporary folder, removed with the object.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The application's core on the real backend, composed as the application composes it; main-queue
// work runs in the thread that pumps.
class Application {
public:
    // Starts with an empty rule list and the engine switched on.
    explicit Application(const std::filesystem::path& folder);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    AppEnvironment& environment() { return *environment_; }
    InputEngine& engine() { return environment_->engine(); }
    UinputOutputSink& output() { return *output_; }
    const RecordingDesktop& desktop() const { return *desktop_; }

    // Adds the rules as the editor does and lets the engine take them.
    ::testing::AssertionResult addRules(const std::vector<MappingRule>& rules);
    // Runs main-queue work until `done` holds or the time is up.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 3s);
    void pumpFor(std::chrono::milliseconds period);

private:
    std::shared_ptr<UinputOutputSink> output_;
    std::shared_ptr<RecordingDesktop> desktop_;
    std::shared_ptr<DrainedMainQueue> mainQueue_;
    std::shared_ptr<AppEnvironment> environment_;
};

// Makes the backend's output device exist and opens it.
EventReader openOutput(UinputOutputSink& output);

// Sends `probe` through the device until it comes out of the output device, which shows the
// backend has grabbed the device; what reaches `direct` meanwhile is read and forgotten.
::testing::AssertionResult waitUntilGrabbed(VirtualDevice& device, EventReader& direct,
                                            EventReader& output,
                                            const std::vector<InputEvent>& probe);
inline const std::vector<InputEvent> keyboardProbe{{EV_KEY, KEY_F12, 1}, {EV_KEY, KEY_F12, 0}};
inline const std::vector<InputEvent> mouseProbe{{EV_REL, REL_X, 1}};

// A physical keyboard and mouse, with readers that see what reaches the system directly, and
// the application started on them.
class VmEngineTest : public ::testing::Test {
protected:
    VmEngineTest();

    // Starts the application with the rules and waits until it has the devices; the mouse only
    // when a rule needs it.
    void start(const std::vector<MappingRule>& rules, bool grabsMouse = false);

    TemporaryFolder folder;
    VirtualDevice keyboard;
    VirtualDevice mouse;
    EventReader keyboardDirect;
    EventReader mouseDirect;
    std::unique_ptr<Application> app;
    std::optional<EventReader> output;
};

} // namespace brindlewave::vm
