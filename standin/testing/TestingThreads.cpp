/*
 * Runs a call-back on a second thread while the calling thread handles events or just blocks.
 */
#include "brandor.h"
#include "testing/testing.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <atomic>
#include <thread>

namespace standin::testing {

void vCallFromOtherThread(const std::function<void(CW_CallbackStruct&)>& call, bool processEventsWhileWaiting)
{
    std::atomic<bool> done{false};
    QCoreApplication* application = QCoreApplication::instance();
    std::thread caller([&] {
        call(*pstctBRD_GetCallbackStruct());
        done = true;
        // Wakes the waiting loop below, which may be asleep waiting for events.
        if (application)
            QMetaObject::invokeMethod(application, [] {}, Qt::QueuedConnection);
    });
    // The flag is set before the wake-up is posted, so the woken loop sees it and ends.
    while (processEventsWhileWaiting && application && !done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Without the loop, this does all the waiting; the thread uses this function's locals by
    // reference.
    caller.join();
}

} // namespace standin::testing
