#include "qv/setup/QVLogController.h"

namespace qv {

QVLogController& QVLogController::sharedController() {
    static QVLogController* shared = new QVLogController();  // lives for the whole process
    return *shared;
}

// Events are accepted and dropped: nothing is recorded or sent.
void QVLogController::setupWithAppNameKey(std::string_view, const void*) {}
void QVLogController::sendQFirstEventForKey(std::string_view, const Value&) {}
void QVLogController::sendQFirstEventWithDictionary(const Value&) {}
void QVLogController::forceUploadQFirst() {}

double QVLogController::trackingInterval() {
    if (trackingInterval_ == 0) trackingInterval_ = kDefaultTrackingInterval;
    return trackingInterval_;
}

}  // namespace qv
