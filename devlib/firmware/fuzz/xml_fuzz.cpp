// The XML reader on arbitrary documents: whatever it takes must convert
// back to XML and read again to the same value. The machine-reply decoder
// on the same bytes taken as reply lines.
#include "qv/firmware/QVDeviceFirmInfoGetter.h"
#include "qv/firmware/QVInfoFirmUpdate.h"
#include "qv/firmware/QVXMLConverter.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const qv::Value dict = qv::QVXMLConverter::copyDictWithData(bytes);
    if (dict.isDict()) {
        if (dict.size() != 1) std::abort();
        const auto& [root, value] = *dict.asDict().begin();
        if (value.isDict()) {
            const auto xml = qv::QVXMLConverter::copyXMLWithPropertyList(value, root);
            // What the writer takes reads back the same, the writer's
            // indentation included; a carriage return (only a character
            // reference gives one) is read back as a line end, as XML wants.
            if (xml && xml->find('\r') == std::string::npos && !(qv::QVXMLConverter::copyDictWithData(*xml) == dict))
                std::abort();
        }
        qv::QVInfoFirmUpdate info;
        info.setInfo(dict);
        qv::QVInfoFirmUpdate copy = info;
        info.mergeForDisplay(copy, 7);
        for (std::size_t i = 0; i < info.expandedInfoCount(); ++i) {
            (void)info.firmUpdateToolJumpPathInExpandedInfoAtIndex(i);
            (void)info.printerNameInExpandedInfoAtIndex(i);
        }
    }

    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= bytes.size(); ++i)
        if (i == bytes.size() || bytes[i] == '\n') {
            lines.emplace_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    const qv::Value decoded = qv::QVDeviceFirmInfoGetter::decodeFirmwareInfo(lines);
    if (!decoded.isNone() && !decoded["RequestInfo"]["ModelInfo"].contains("OrderNumber")) std::abort();
    return 0;
}
