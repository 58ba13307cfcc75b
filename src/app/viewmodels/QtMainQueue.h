#pragma once

#include "support/MainQueue.h"

#include <QObject>
#include <QPointer>

namespace brindlewave {

// The main queue over the Qt event loop of the thread that made it (the GUI thread). Work posted
// after the loop's object is gone is dropped.
class QtMainQueue final : public MainQueue {
public:
    QtMainQueue();
    ~QtMainQueue() override;

    void post(std::function<void()> work) override;
    void postAfter(std::chrono::milliseconds delay, std::function<void()> work) override;

private:
    // Lives on the GUI thread; queued calls to it run there in posting order.
    QPointer<QObject> receiver_;
};

} // namespace brindlewave
