// A machine's reply to GET_DESCRIPTOR(string), any bytes: the decoded text
// comes only from the bytes received and the descriptor's own length.
#include "qv/usb/SimBus.h"

#include <cstdlib>
#include <cstring>

using namespace qv::usb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static qv::ManualClock clock;
    SimBus bus(clock);
    auto m = bus.plug(simPrinterSpec(1, 2, "A", "B", std::string("S"), std::nullopt));
    const std::vector<std::uint8_t> reply(data, data + size);
    m->setControlHook(
        [&](const ControlSetup&, std::span<std::uint8_t> buf, std::size_t& n) -> std::optional<UsbResult> {
            n = std::min(buf.size(), reply.size());
            if (n) std::memcpy(buf.data(), reply.data(), n);
            return UsbResult::Ok;
        });
    std::vector<DevicePtr> devs;
    bus.devices(devs);
    std::unique_ptr<UsbHandle> h;
    if (devs[0]->open(h) != UsbResult::Ok) std::abort();
    std::string text;
    UsbResult r = getStringDescriptor(*h, 2, kLangIdEnglishUS, text);
    // At most three bytes of UTF-8 per unit, two bytes per unit received.
    if (r == UsbResult::Ok && text.size() > (std::min<std::size_t>(size, 255) / 2) * 3) std::abort();
    if (r != UsbResult::Ok && !text.empty()) std::abort();
    (void)utf16leToUtf8(std::span<const std::uint8_t>(data, size));
    return 0;
}
