// A machine's answers, any bytes: the scan reply and its records, the
// status and report replies, the device identifier and serial-number
// replies, and the texts pages read from the scan. Every reader stays
// within what it is given and nothing it accepts can break the quotes of
// a setting written back.
#include "qv/cablewise/KTRVSetupMachine.h"
#include "qv/cablewise/KTRVTranslate.h"
#include "qv/cablewise/KTRVUSBCommunicator.h"

#include <cstdlib>
#include <string>

using namespace qv::cablewise;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    auto check = [](const std::optional<qv::Value>& r) {
        if (!r) return;
        if (r->size() < 1) std::abort();
        const std::string mac = r->at(0).getString("458971.2");
        for (char c : mac)
            if (c == '"' || static_cast<unsigned char>(c) < 0x20) std::abort();
        if (r->at(0).getInt("459329") < 0) std::abort();
    };
    if (auto value = KTRVSetupMachine::pickupResponseWithPJLCommand(std::string(kKTRVScanReadCommand), text)) {
        (void)KTRVSetupMachine::scanCountOfValue(*value);
        check(KTRVSetupMachine::strResultToArrResult(*value));
    }
    check(KTRVSetupMachine::strResultToArrResult(text));

    if (auto v = KTRVSetupMachine::quotedValue(text)) {
        const int digit = KTRVSetupMachine::statusDigitOfValue(*v);
        if (digit < 0 || digit > 9) std::abort();
    }
    (void)KTRVSetupMachine::reportCodeOfReply(text);

    const qv::Value id = KTRVUSBCommunicator::deviceIDFromReply(std::span(data, size));
    for (const auto& [k, v] : id.asDict())
        if (k.size() + v.asString().size() > 253) std::abort();
    if (auto serial = KTRVUSBCommunicator::serialFromDescriptor(std::span(data, size)))
        if (serial->size() > 127) std::abort();

    for (int c : KTRVTranslate::channelList(text))
        if (c < 1 || c > 255) std::abort();
    (void)KTRVTranslate::UTF8StrToString(text);
    (void)KTRVTranslate::stringToLong(text);
    (void)KTRVTranslate::translateNetworkKey(text, 0, 0x55);
    return 0;
}
