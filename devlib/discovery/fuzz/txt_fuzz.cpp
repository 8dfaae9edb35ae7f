// libFuzzer target: a TXT record as a machine sends it, stored into a
// service entry the way a resolution stores it (the host target numeric, so
// nothing is looked up). The entry must keep its own keys, list every key
// once, and hold only UTF-8 texts.

#include "qv/PercentEscape.h"
#include "qv/discovery/QVmDNS.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0xffff) return 0;
    const auto length = static_cast<std::uint16_t>(size);
    qv::Value entry = qv::QVmDNSCreateServiceEntry("Fuzz", "_pdl-datastream._tcp.", "local.");
    const qv::Value before = entry;
    qv::QVmDNSStoreResolvedInfo("10.0.0.1", 9100, length, data, &entry);

    for (const char* own :
         {qv::kQVmDNSName, qv::kQVmDNSType, qv::kQVmDNSDomain, qv::kQVmDNSRefCount, qv::kQVmDNSDeviceURI})
        if (!(entry[own] == before[own])) std::abort();
    if (qv::QVmDNSGetAddress(&entry) != "10.0.0.1") std::abort();
    std::set<std::string> seen;
    for (const auto& k : entry[qv::kQVmDNSTXTRecordKeys].asArray()) {
        if (!k.isString() || !seen.insert(k.asString()).second) std::abort();
        // An item named like one of the entry's own keys is listed, not stored.
        if (before.contains(k.asString()) || k.asString().rfind("QVmDNS_", 0) == 0) continue;
        const qv::Value* v = entry.find(k.asString());
        if (!v || !v->isString() || !qv::isValidUtf8(v->asString())) std::abort();
        // The first item of a key is the one a lookup finds too.
        const auto copied = qv::QVmDNSCopyTXTValue(length, data, k.asString());
        if (copied && *copied != v->asString()) std::abort();
    }
    return 0;
}
