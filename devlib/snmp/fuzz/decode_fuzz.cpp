// libFuzzer target: the message decoder on arbitrary datagrams. The first
// byte chooses how many bindings the request prepared.

#include "qv/snmp/Ber.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

volatile std::uint32_t gSink;

// Reads every byte a decoded record refers to, so that a reference past a
// buffer shows up under AddressSanitizer.
void touch(const QVSNMPMessage& m) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < m.communityLength; ++i) sum += m.community[i];
    if (m.bindingCount > kQVSNMPMaxBindings) std::abort();
    for (std::size_t i = 0; i < m.bindingCount; ++i) {
        const QVSNMPBinding& b = m.bindings[i];
        if (b.name.count > kQVSNMPMaxArcs || b.oidValue.count > kQVSNMPMaxArcs) std::abort();
        for (std::size_t k = 0; k < b.name.count; ++k) sum += b.name.arcs[k];
        for (std::size_t k = 0; k < b.octets.length; ++k) sum += b.octets.bytes[k];
        if (b.octets.length != 0 &&
            (b.octets.bytes < m.octetArea.data() || b.octets.bytes + b.octets.length > m.octetArea.data() + m.octetArea.size()))
            std::abort();
    }
    gSink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    auto m = std::make_unique<QVSNMPMessage>();
    m->bindingCount = static_cast<std::uint16_t>(data[0] % (kQVSNMPMaxBindings + 2));
    if (QVSNMPDecodeMessage(*m, data + 1, size - 1) == 0) {
        touch(*m);
        // What decodes must encode again within the request limits, or be refused cleanly.
        std::uint8_t out[kQVSNMPRequestBufferSize];
        std::size_t len = 0;
        if (QVSNMPEncodeMessage(*m, out, sizeof out, len) == 0 && len > sizeof out) std::abort();
    }
    return 0;
}
