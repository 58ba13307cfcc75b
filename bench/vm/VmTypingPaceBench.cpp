// How typed text reaches the readers of the output device, run as root inside the test VM. A long
// text is typed through the real path (the synthesizer's chunks, the sink's key strokes and its
// pace) while readers read the device: one that reads as soon as it is woken, and ones that are
// woken by epoll but read only once per display frame, as a compositor that dispatches input per
// frame does. The kernel gives each reader a buffer of its own; a reader that lets it fill gets
// SYN_DROPPED and loses the keys in it. The floor is the same events written as fast as possible.
#include "EventNodes.h"
#include "engine/EventSynthesizer.h"
#include "linux/EvdevEventEncoder.h"
#include "linux/KeyboardLayoutTyper.h"
#include "linux/UinputOutputSink.h"
#include "support/CancellationToken.h"
#include "support/TaskPool.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <linux/input.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using brindlewave::UinputOutputSink;

constexpr std::size_t textLength = 2000;
constexpr int repetitions = 3;
// A reader that reads at once; one per 60 Hz frame; one that misses every other frame.
constexpr std::array<std::chrono::milliseconds, 3> readerIntervals = {0ms, 16ms, 33ms};

constexpr std::array<uint16_t, 8> modifierCodes = {KEY_LEFTSHIFT, KEY_RIGHTSHIFT, KEY_LEFTCTRL,
                                                   KEY_RIGHTCTRL, KEY_LEFTALT,    KEY_RIGHTALT,
                                                   KEY_LEFTMETA,  KEY_RIGHTMETA};

int modifierIndex(uint16_t code) {
    const auto found = std::find(modifierCodes.begin(), modifierCodes.end(), code);
    return found == modifierCodes.end() ? -1 : static_cast<int>(found - modifierCodes.begin());
}

// A character as a reader sees it: the key pressed and the modifiers held at that moment.
struct Press {
    uint16_t code = 0;
    uint8_t modifiers = 0;
    friend bool operator==(const Press&, const Press&) = default;
};

// Printable text of a US layout from `alphabet`, the same on every run.
std::string benchText(std::string_view alphabet) {
    std::string text;
    uint32_t state = 12345;
    while (text.size() < textLength) {
        state = state * 1103515245 + 12345;
        text += alphabet[(state >> 16) % alphabet.size()];
    }
    return text;
}

std::vector<Press> expectedPresses(const brindlewave::KeyboardLayoutTyper& layout,
                                   const std::string& text) {
    std::vector<Press> presses;
    for (const char character : text) {
        const auto stroke = layout.strokeForCodePoint(static_cast<unsigned char>(character));
        if (!stroke) {
            throw std::runtime_error(std::string("the layout cannot type ") + character);
        }
        Press press{stroke->evdevCode, 0};
        for (const uint16_t modifier : stroke->modifierEvdevCodes) {
            press.modifiers |= static_cast<uint8_t>(1u << modifierIndex(modifier));
        }
        presses.push_back(press);
    }
    return presses;
}

struct Tally {
    std::size_t arrived = 0;
    std::size_t lost = 0;
    // Runs of consecutive lost characters.
    std::size_t gaps = 0;
    // Presses that match no character near where they came (a modifier lost with a drop).
    std::size_t wrong = 0;
    std::size_t dropped = 0;

    Tally& operator+=(const Tally& other) {
        arrived += other.arrived;
        lost += other.lost;
        gaps += other.gaps;
        wrong += other.wrong;
        dropped += other.dropped;
        return *this;
    }
};

// Reads the device on a thread of its own, as an evdev client does: after SYN_DROPPED it skips to
// the next SYN_REPORT and takes the key state from the kernel.
class DeviceReader {
public:
    DeviceReader(const std::string& node, std::chrono::milliseconds interval)
        : interval_(interval) {
        fd_ = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        if (fd_ < 0 || stop_ < 0 || epoll_ < 0) {
            throw std::runtime_error("cannot read " + node);
        }
        epoll_event device{EPOLLIN, {.fd = fd_}};
        epoll_event stop{EPOLLIN, {.fd = stop_}};
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd_, &device);
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, stop_, &stop);
        thread_ = std::thread([this] { run(); });
    }
    ~DeviceReader() {
        stop();
        ::close(epoll_);
        ::close(stop_);
        ::close(fd_);
    }
    DeviceReader(const DeviceReader&) = delete;
    DeviceReader& operator=(const DeviceReader&) = delete;

    // Reads what is left, then ends the thread.
    void stop() {
        if (thread_.joinable()) {
            const uint64_t one = 1;
            std::ignore = ::write(stop_, &one, sizeof one);
            thread_.join();
        }
    }

    // Lines what arrived up with the characters typed (their longest common subsequence):
    // what is typed and not in it was lost, what arrived and is not in it is wrong.
    Tally tally(const std::vector<Press>& expected) const {
        const std::size_t rows = presses_.size() + 1;
        const std::size_t columns = expected.size() + 1;
        std::vector<uint16_t> common(rows * columns, 0);
        const auto at = [&](std::size_t i, std::size_t j) -> uint16_t& {
            return common[i * columns + j];
        };
        for (std::size_t i = presses_.size(); i-- > 0;) {
            for (std::size_t j = expected.size(); j-- > 0;) {
                at(i, j) = presses_[i] == expected[j] ? static_cast<uint16_t>(at(i + 1, j + 1) + 1)
                                                      : std::max(at(i + 1, j), at(i, j + 1));
            }
        }
        Tally tally;
        tally.dropped = dropped_;
        bool inGap = false;
        std::size_t i = 0;
        std::size_t j = 0;
        while (j < expected.size()) {
            if (i < presses_.size() && presses_[i] == expected[j]) {
                ++tally.arrived;
                inGap = false;
                ++i;
                ++j;
            } else if (i < presses_.size() && at(i + 1, j) >= at(i, j + 1)) {
                ++tally.wrong;
                ++i;
            } else {
                tally.gaps += inGap ? 0 : 1;
                inGap = true;
                ++tally.lost;
                ++j;
            }
        }
        tally.wrong += presses_.size() - i;
        return tally;
    }

private:
    void run() {
        for (;;) {
            epoll_event ready[2];
            if (::epoll_wait(epoll_, ready, 2, -1) < 0) {
                continue;
            }
            drain();
            if (stopRequested()) {
                return;
            }
            // A frame-paced reader leaves the device until its next frame.
            if (interval_ > 0ms) {
                pollfd stop{stop_, POLLIN, 0};
                ::poll(&stop, 1, static_cast<int>(interval_.count()));
            }
        }
    }

    bool stopRequested() const {
        pollfd stop{stop_, POLLIN, 0};
        return ::poll(&stop, 1, 0) > 0;
    }

    void drain() {
        input_event events[64];
        for (;;) {
            const ssize_t length = ::read(fd_, events, sizeof events);
            if (length <= 0) {
                return;
            }
            for (ssize_t i = 0; i < length / static_cast<ssize_t>(sizeof(input_event)); ++i) {
                take(events[i]);
            }
        }
    }

    void take(const input_event& event) {
        if (skipping_) {
            if (event.type == EV_SYN && event.code == SYN_REPORT) {
                skipping_ = false;
                resynchronise();
            }
            return;
        }
        if (event.type == EV_SYN && event.code == SYN_DROPPED) {
            ++dropped_;
            skipping_ = true;
            return;
        }
        if (event.type != EV_KEY) {
            return;
        }
        const int modifier = modifierIndex(event.code);
        if (modifier >= 0) {
            modifiers_.set(static_cast<std::size_t>(modifier), event.value != 0);
        } else if (event.value == 1) {
            presses_.push_back({event.code, static_cast<uint8_t>(modifiers_.to_ulong())});
        }
    }

    void resynchronise() {
        std::array<uint8_t, KEY_CNT / 8 + 1> keys{};
        if (::ioctl(fd_, EVIOCGKEY(keys.size()), keys.data()) < 0) {
            return;
        }
        for (std::size_t i = 0; i < modifierCodes.size(); ++i) {
            const uint16_t code = modifierCodes[i];
            modifiers_.set(i, (keys[code / 8] >> (code % 8)) & 1);
        }
    }

    std::chrono::milliseconds interval_;
    int fd_ = -1;
    int stop_ = -1;
    int epoll_ = -1;
    std::thread thread_;
    std::vector<Press> presses_;
    std::bitset<modifierCodes.size()> modifiers_;
    bool skipping_ = false;
    std::size_t dropped_ = 0;
};

// The number of events that overflows the buffer of a reader that does not read: frames of one
// key event each, as many as it takes.
std::size_t overflowingEvents(UinputOutputSink& sink, const std::string& node) {
    for (std::size_t frames = 1; frames <= 1024; ++frames) {
        const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            throw std::runtime_error("cannot read " + node);
        }
        for (std::size_t i = 0; i < frames; ++i) {
            // The input core drops a repeated value: presses and releases alternate.
            const input_event frame[] = {{{}, EV_KEY, KEY_A, i % 2 == 0 ? 1 : 0},
                                         {{}, EV_SYN, SYN_REPORT, 0}};
            sink.write(frame);
        }
        bool dropped = false;
        input_event events[64];
        ssize_t length = 0;
        while ((length = ::read(fd, events, sizeof events)) > 0) {
            for (ssize_t i = 0; i < length / static_cast<ssize_t>(sizeof(input_event)); ++i) {
                dropped = dropped || (events[i].type == EV_SYN && events[i].code == SYN_DROPPED);
            }
        }
        ::close(fd);
        sink.releaseAll();
        if (dropped) {
            return frames * 2;
        }
    }
    throw std::runtime_error("no reader buffer overflowed");
}

struct Figures {
    double seconds = 0;
    std::array<Tally, readerIntervals.size()> tallies{};
};

// Types once with `type` while every reader reads; the time is from the first character to the
// last one written.
template <typename Type>
Figures measureOnce(const std::string& node, const std::vector<Press>& expected, Type type) {
    std::vector<std::unique_ptr<DeviceReader>> readers;
    for (const auto interval : readerIntervals) {
        readers.push_back(std::make_unique<DeviceReader>(node, interval));
    }
    Figures figures;
    const auto start = Clock::now();
    type();
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Every reader reaches its next frame and reads the rest.
    std::this_thread::sleep_for(readerIntervals.back() * 3);
    for (std::size_t i = 0; i < readers.size(); ++i) {
        readers[i]->stop();
        figures.tallies[i] = readers[i]->tally(expected);
    }
    return figures;
}

template <typename Type>
Figures measure(const std::string& node, const std::vector<Press>& expected, Type type) {
    std::vector<Figures> runs;
    for (int i = 0; i < repetitions; ++i) {
        runs.push_back(measureOnce(node, expected, type));
    }
    std::sort(runs.begin(), runs.end(),
              [](const Figures& a, const Figures& b) { return a.seconds < b.seconds; });
    Figures figures;
    figures.seconds = runs[runs.size() / 2].seconds;
    for (const Figures& run : runs) {
        for (std::size_t i = 0; i < readerIntervals.size(); ++i) {
            figures.tallies[i] += run.tallies[i];
        }
    }
    return figures;
}

std::string describe(const Figures& figures) {
    std::string text;
    for (std::size_t i = 0; i < readerIntervals.size(); ++i) {
        const Tally& tally = figures.tallies[i];
        char part[160];
        std::snprintf(part, sizeof part,
                      "%sreader every %lld ms lost %zu (%zu gaps, %zu wrong, %zu "
                      "SYN_DROPPED)",
                      i == 0 ? "" : ", ", static_cast<long long>(readerIntervals[i].count()),
                      tally.lost, tally.gaps, tally.wrong, tally.dropped);
        text += part;
    }
    return text;
}

} // namespace

int main() {
    using namespace brindlewave;
    try {
        const auto layout = KeyboardLayoutTyper::createForSystemLayout();
        if (!layout) {
            throw std::runtime_error("no keyboard layout compiles (is the XKB data there?)");
        }
        struct Text {
            const char* name;
            std::string text;
            std::vector<Press> expected;
        };
        std::vector<Text> texts;
        for (const auto& [name, alphabet] :
             {std::pair{"mixed text", "abcdefghijklmnopqrstuvwxyz      0123456789.,;'/-=[]"
                                      "ABCDEFGHIJKLMNOPQRSTUVWXYZ!@#$%^&*()_+{}:\"<>?~|"},
              std::pair{"shifted text", "ABCDEFGHIJKLMNOPQRSTUVWXYZ!@#$%^&*()_+{}:\"<>?~|"}}) {
            const std::string text = benchText(alphabet);
            texts.push_back({name, text, expectedPresses(*layout, text)});
        }
        auto pool = std::make_shared<TaskPool>("typing-bench", 2);

        // One device per pace, the sink's pace being fixed when it is made.
        std::shared_ptr<UinputOutputSink> sink;
        std::string node;
        const auto makeSink = [&](TypingPace pace) {
            if (sink) {
                sink.reset();
                // Until the old node is gone it could be taken for the new device's.
                const auto deadline = Clock::now() + 3s;
                while (std::filesystem::exists(node) && Clock::now() < deadline) {
                    std::this_thread::sleep_for(10ms);
                }
            }
            sink =
                std::make_shared<UinputOutputSink>(UinputOutputSink::Options{.typingPace = pace});
            if (!sink->isAvailable()) {
                throw std::runtime_error("the output device cannot be made");
            }
            const std::optional<std::string> found =
                brindlewave::bench::findEventNode("Brindlewave virtual input");
            if (!found) {
                throw std::runtime_error("no output device");
            }
            node = *found;
        };

        makeSink(TypingPace{});
        std::printf("A reader's buffer overflows at %zu events.\n", overflowingEvents(*sink, node));
        std::printf("Typing %zu characters through the output device in the VM, %d runs each; "
                    "time is the median, losses the sum\n",
                    textLength, repetitions);

        // The floor: the same strokes in the same chunks, each chunk in one write, no pause.
        std::vector<Figures> floors;
        for (const Text& text : texts) {
            floors.push_back(measure(node, text.expected, [&] {
                EvdevKeyState keys;
                for (std::size_t begin = 0; begin < text.text.size();
                     begin += EventSynthesizer::typingChunkUnits) {
                    std::vector<input_event> events;
                    const std::size_t end =
                        std::min(text.text.size(), begin + EventSynthesizer::typingChunkUnits);
                    for (std::size_t i = begin; i < end; ++i) {
                        const auto stroke =
                            layout->strokeForCodePoint(static_cast<unsigned char>(text.text[i]));
                        std::array<input_event, EvdevEventEncoder::maxEvents> encoded{};
                        const std::size_t count = EvdevEventEncoder::encodeStroke(
                            stroke->evdevCode, stroke->modifierEvdevCodes, keys, encoded);
                        events.insert(events.end(), encoded.begin(),
                                      encoded.begin() + static_cast<std::ptrdiff_t>(count));
                    }
                    sink->write(events);
                }
            }));
            std::printf("%s, floor (as fast as possible): %.0f chars/s; %s\n", text.name,
                        static_cast<double>(textLength) / floors.back().seconds,
                        describe(floors.back()).c_str());
        }

        struct Pace {
            std::string name;
            TypingPace pace;
        };
        const std::vector<Pace> paces = {
            {"the sink's pace", TypingPace{}}, {"no pace", {0us, 0}},
            {"8 events/ms", {125us, 16}},      {"6 events/ms", {167us, 16}},
            {"5 events/ms", {200us, 16}},      {"3 events/ms", {333us, 16}},
        };
        for (const Pace& pace : paces) {
            makeSink(pace.pace);
            auto synthesizer = std::make_shared<EventSynthesizer>(sink, pool);
            for (std::size_t t = 0; t < texts.size(); ++t) {
                const Text& text = texts[t];
                const Figures& floor = floors[t];
                const Figures paced = measure(node, text.expected, [&] {
                    std::promise<void> done;
                    synthesizer->typeUnicodeText(text.text, CancellationToken{},
                                                 [&](const std::string&) { done.set_value(); });
                    done.get_future().wait();
                });
                std::printf(
                    "RESULT typing %s, %s (%.0f us/event, burst %zu): %.0f chars/s, %.1f "
                    "ms; floor (as fast as possible) %.0f chars/s, %.1f ms; time ratio "
                    "%.2f; %s\n",
                    text.name, pace.name.c_str(),
                    std::chrono::duration<double, std::micro>(pace.pace.eventInterval).count(),
                    pace.pace.burstEvents, static_cast<double>(textLength) / paced.seconds,
                    paced.seconds * 1e3, static_cast<double>(textLength) / floor.seconds,
                    floor.seconds * 1e3, paced.seconds / floor.seconds, describe(paced).c_str());
                std::fflush(stdout);
            }
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vm_typing_pace_bench: %s\n", error.what());
        return 1;
    }
}
