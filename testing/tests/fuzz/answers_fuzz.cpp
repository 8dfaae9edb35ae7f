// qv-usbmachine's answer files, any bytes, and the responder fed any bytes.
#include "qvtest/usb/MachineModel.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    qvtest::usb::MachineModel m;
    std::string error;
    if (!qvtest::usb::parseAnswers(text, m.answers, error) && error.empty()) std::abort();
    qvtest::usb::PjlResponder r(m);
    (void)r.feed(text);
    (void)r.feed("\r\n");
    return 0;
}
