// qv-usbprobe: what a program run under qv-usbmachine sees. Lists the USB
// devices and, with a job-language command as argument, sends it framed to
// the first printer and prints the answer.
#include "qv/usb/LibusbBus.h"

#include <cstdio>
#include <string>

using namespace qv::usb;
using namespace std::chrono_literals;

int main(int argc, char** argv) {
    UsbResult r = UsbResult::Error;
    auto bus = openLibusbBus(&r);
    if (!bus) {
        std::fprintf(stderr, "qv-usbprobe: no bus: %s\n", toString(r));
        return 1;
    }
    std::vector<DevicePtr> devs;
    bus->devices(devs);
    for (const auto& d : devs) {
        const DeviceInfo& i = d->info();
        std::printf("%04x:%04x location=%08x product=%s serial=%s\n", i.descriptor.vendorId, i.descriptor.productId,
                    i.locationId, i.sysProduct.value_or("-").c_str(), i.sysSerial.value_or("-").c_str());
    }
    if (argc < 2) return 0;
    for (const auto& d : devs) {
        if (!d->info().printerInterface()) continue;
        std::unique_ptr<UsbHandle> h;
        if ((r = d->open(h)) != UsbResult::Ok || (r = h->claimInterface(0)) != UsbResult::Ok) {
            std::fprintf(stderr, "qv-usbprobe: %s\n", toString(r));
            return 1;
        }
        const std::string uel = "\x1b%-12345X";
        const std::string frame = uel + "@PJL\r\n" + argv[1] + "\r\n" + uel;
        std::size_t n = 0;
        r = h->bulkWrite(0x01, {reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()}, 1000ms, n);
        if (r != UsbResult::Ok) {
            std::fprintf(stderr, "qv-usbprobe: write: %s\n", toString(r));
            return 1;
        }
        std::uint8_t buf[2048];
        r = h->bulkRead(0x82, buf, 2000ms, n);
        std::printf("reply=[%.*s] %s\n", int(n), reinterpret_cast<char*>(buf), toString(r));
        return 0;
    }
    std::fprintf(stderr, "qv-usbprobe: no printer\n");
    return 1;
}
