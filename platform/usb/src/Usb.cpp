// Backend-independent parts: descriptors, the location ID, requests built on
// control(), UTF-16 decoding.
#include "qv/usb/Usb.h"

#include <algorithm>

namespace qv::usb {

const char* toString(UsbResult r) {
    switch (r) {
    case UsbResult::Ok: return "ok";
    case UsbResult::Error: return "error";
    case UsbResult::NoDevice: return "no device";
    case UsbResult::BadArgument: return "bad argument";
    case UsbResult::Busy: return "busy";
    case UsbResult::NotOpen: return "not open";
    case UsbResult::Unsupported: return "unsupported";
    case UsbResult::Timeout: return "time-out";
    case UsbResult::NotPermitted: return "not permitted";
    case UsbResult::Underrun: return "underrun";
    case UsbResult::Overrun: return "overrun";
    case UsbResult::DeviceError: return "device error";
    case UsbResult::Aborted: return "aborted";
    case UsbResult::NotFound: return "not found";
    case UsbResult::PipeStalled: return "pipe stalled";
    }
    return "unknown";
}

const AltSettingInfo* InterfaceInfo::alt(std::uint8_t setting) const {
    for (const auto& a : altSettings)
        if (a.alternateSetting == setting) return &a;
    return nullptr;
}

const InterfaceInfo* ConfigInfo::interface(std::uint8_t number) const {
    for (const auto& i : interfaces)
        if (i.number == number) return &i;
    return nullptr;
}

const AltSettingInfo* DeviceInfo::printerInterface(std::uint8_t number) const {
    if (!config) return nullptr;
    const InterfaceInfo* i = config->interface(number);
    if (!i) return nullptr;
    const AltSettingInfo* a = i->alt(0);
    return a && a->interfaceClass == kClassPrinter ? a : nullptr;
}

std::vector<std::uint8_t> DeviceDescriptor::bytes() const {
    auto lo = [](std::uint16_t v) { return std::uint8_t(v & 0xFF); };
    auto hi = [](std::uint16_t v) { return std::uint8_t(v >> 8); };
    return {18,
            1,
            lo(bcdUSB),
            hi(bcdUSB),
            deviceClass,
            deviceSubClass,
            deviceProtocol,
            maxPacketSize0,
            lo(vendorId),
            hi(vendorId),
            lo(productId),
            hi(productId),
            lo(bcdDevice),
            hi(bcdDevice),
            iManufacturer,
            iProduct,
            iSerialNumber,
            numConfigurations};
}

std::uint32_t makeLocationId(std::uint8_t bus, std::span<const std::uint8_t> ports, std::uint8_t address) {
    std::uint32_t id = std::uint32_t(bus) << 24;
    int shift = 20;
    for (std::uint8_t p : ports) {
        if (shift < 0) break;
        id |= std::uint32_t(std::min<std::uint8_t>(p, 15)) << shift;
        shift -= 4;
    }
    if (ports.empty()) id |= address;
    // Bus numbers start at 1 on Linux; keep the promise of "never 0" anyway.
    return id != 0 ? id : 0x00000001u;
}

UsbResult getDeviceId(UsbHandle& h, const DeviceIdRequest& req, std::span<std::uint8_t> buffer,
                      std::size_t& transferred, std::chrono::milliseconds timeout) {
    ControlSetup s{0xA1, 0, req.configIndex, std::uint16_t(req.interfaceNumber << 8 | req.altSetting)};
    return h.control(s, buffer, timeout, transferred);
}

UsbResult getDescriptor(UsbHandle& h, std::uint8_t type, std::uint8_t index, std::uint16_t langId,
                        std::span<std::uint8_t> buffer, std::size_t& transferred, std::chrono::milliseconds timeout) {
    ControlSetup s{0x80, 6, std::uint16_t(type << 8 | index), langId};
    return h.control(s, buffer, timeout, transferred);
}

std::string utf16leToUtf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    auto put = [&](char32_t c) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    };
    const std::size_t n = bytes.size() / 2;
    for (std::size_t i = 0; i < n; ++i) {
        char32_t u = bytes[2 * i] | (bytes[2 * i + 1] << 8);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
            char32_t v = bytes[2 * i + 2] | (bytes[2 * i + 3] << 8);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                put(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
        put(u);
    }
    return out;
}

UsbResult getStringDescriptor(UsbHandle& h, std::uint8_t index, std::uint16_t langId, std::string& utf8,
                              std::chrono::milliseconds timeout) {
    utf8.clear();
    if (index == 0) return UsbResult::BadArgument;
    std::uint8_t buf[255] = {};
    std::size_t got = 0;
    UsbResult r = getDescriptor(h, 3, index, langId, buf, got, timeout);
    if (r != UsbResult::Ok) return r;
    if (got < 2) return got == 0 ? UsbResult::Ok : UsbResult::Underrun;
    if (buf[1] != 3) return UsbResult::DeviceError;
    const std::size_t len = std::min<std::size_t>(buf[0], got);
    if (len < 2) return UsbResult::Ok;
    utf8 = utf16leToUtf8(std::span<const std::uint8_t>(buf + 2, len - 2));
    return UsbResult::Ok;
}

}  // namespace qv::usb
