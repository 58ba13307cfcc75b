#include "QtMainQueue.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <algorithm>

namespace brindlewave {

QtMainQueue::QtMainQueue()
    : receiver_(new QObject) {}

QtMainQueue::~QtMainQueue() {
    if (receiver_ == nullptr) {
        return;
    }
    // Deleting the receiver drops the calls still queued for it.
    if (receiver_->thread() == QThread::currentThread()) {
        delete receiver_.data();
    } else {
        receiver_->deleteLater();
    }
}

void QtMainQueue::post(std::function<void()> work) {
    const QPointer<QObject> receiver = receiver_;
    if (receiver == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(
        receiver.data(), [work = std::move(work)] { work(); }, Qt::QueuedConnection);
}

void QtMainQueue::postAfter(std::chrono::milliseconds delay, std::function<void()> work) {
    const QPointer<QObject> receiver = receiver_;
    if (receiver == nullptr) {
        return;
    }
    const auto milliseconds = std::max(delay, std::chrono::milliseconds::zero());
    auto start = [receiver, milliseconds, work = std::move(work)]() mutable {
        if (receiver == nullptr) {
            return;
        }
        // A single-shot timer owned by the receiver: it goes with it, so nothing fires (or
        // leaks) once the queue is gone. A coarse timer may fire early; the contract is "at
        // least the delay".
        auto* timer = new QTimer(receiver.data());
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, work = std::move(work)] {
            timer->deleteLater();
            work();
        });
        timer->start(milliseconds);
    };
    // Timers belong to the thread that starts them, so other threads hop to the GUI thread first.
    if (receiver->thread() == QThread::currentThread()) {
        start();
    } else {
        QMetaObject::invokeMethod(receiver.data(), std::move(start), Qt::QueuedConnection);
    }
}

} // namespace brindlewave
