// Typed text as a compositor reads it from the output device: woken by epoll, but reading only
// once per display frame. The kernel keeps a bounded buffer per reader and empties it with
// SYN_DROPPED when it fills, so the typing pace decides whether such a reader gets every key.
#include "VmEngine.h"
#include "engine/EventSynthesizer.h"
#include "linux/KeyboardLayoutTyper.h"
#include "support/TaskPool.h"

#include <fcntl.h>
#include <future>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace brindlewave::vm {
namespace {

// A key pressed and whether Shift was held: what the reader makes of a typed character.
struct Press {
    uint16_t code = 0;
    bool shifted = false;
    friend bool operator==(const Press&, const Press&) = default;
};

class FramePacedReader {
public:
    FramePacedReader(const std::string& node, std::chrono::milliseconds frame)
        : frame_(frame)
        , fd_(::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
        , stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        thread_ = std::thread([this] { run(); });
    }
    ~FramePacedReader() {
        finish();
        ::close(stop_);
        ::close(fd_);
    }
    FramePacedReader(const FramePacedReader&) = delete;
    FramePacedReader& operator=(const FramePacedReader&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Reads what is left and stops.
    void finish() {
        if (thread_.joinable()) {
            const uint64_t one = 1;
            std::ignore = ::write(stop_, &one, sizeof one);
            thread_.join();
        }
    }
    const std::vector<Press>& presses() const { return presses_; }
    int dropped() const { return dropped_; }

private:
    void run() {
        for (;;) {
            pollfd ready[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
            ::poll(ready, 2, -1);
            readAll();
            if (ready[1].revents != 0) {
                return;
            }
            pollfd stop{stop_, POLLIN, 0};
            ::poll(&stop, 1, static_cast<int>(frame_.count()));
        }
    }

    void readAll() {
        input_event events[64];
        ssize_t length = 0;
        while ((length = ::read(fd_, events, sizeof events)) > 0) {
            for (ssize_t i = 0; i < length / static_cast<ssize_t>(sizeof(input_event)); ++i) {
                take(events[i]);
            }
        }
    }

    void take(const input_event& event) {
        if (event.type == EV_SYN && event.code == SYN_DROPPED) {
            ++dropped_;
        } else if (event.type == EV_KEY && event.code == KEY_LEFTSHIFT) {
            shift_ = event.value != 0;
        } else if (event.type == EV_KEY && event.value == 1) {
            presses_.push_back({event.code, shift_});
        }
    }

    const std::chrono::milliseconds frame_;
    const int fd_;
    const int stop_;
    std::thread thread_;
    std::vector<Press> presses_;
    bool shift_ = false;
    int dropped_ = 0;
};

// Long enough to overflow a frame's worth of the reader's buffer many times over when sent
// unpaced, and all of it shifted, the most events per character.
std::string shiftedText() {
    const std::string_view alphabet = "THE QUICK BROWN FOX JUMPS OVER A LAZY DOG!@#$%^&*()_+{}:<>?";
    std::string text;
    for (std::size_t i = 0; text.size() < 600; i += 7) {
        text += alphabet[i % alphabet.size()];
    }
    return text;
}

TEST(TypingPaceTest, AReaderOncePerDisplayFrameGetsEveryTypedCharacter) {
    const auto layout = KeyboardLayoutTyper::createForSystemLayout();
    ASSERT_NE(layout, nullptr) << "no keyboard layout compiles in the VM";
    const std::string text = shiftedText();
    std::vector<Press> expected;
    for (const char character : text) {
        const auto stroke = layout->strokeForCodePoint(static_cast<unsigned char>(character));
        ASSERT_TRUE(stroke.has_value()) << character;
        expected.push_back({stroke->evdevCode, !stroke->modifierEvdevCodes.empty()});
    }

    auto sink = std::make_shared<UinputOutputSink>();
    ASSERT_TRUE(sink->isAvailable());
    const std::optional<std::string> node = findEventNode(outputDeviceName);
    ASSERT_TRUE(node.has_value());
    // One 60 Hz frame, and a reader that reads at once.
    FramePacedReader frameReader(*node, 16ms);
    FramePacedReader eagerReader(*node, 0ms);
    ASSERT_TRUE(frameReader.isOpen() && eagerReader.isOpen());

    auto pool = std::make_shared<TaskPool>("typing-test", 2);
    auto synthesizer = std::make_shared<EventSynthesizer>(sink, pool);
    std::promise<std::string> skipped;
    synthesizer->typeUnicodeText(text, CancellationToken{},
                                 [&](std::string characters) { skipped.set_value(characters); });
    auto done = skipped.get_future();
    ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(done.get(), "");
    // The frame reader's last frame comes round.
    std::this_thread::sleep_for(100ms);

    for (FramePacedReader* reader : {&frameReader, &eagerReader}) {
        reader->finish();
        EXPECT_EQ(reader->dropped(), 0);
        EXPECT_EQ(reader->presses().size(), expected.size());
        EXPECT_TRUE(reader->presses() == expected);
    }
}

} // namespace
} // namespace brindlewave::vm
