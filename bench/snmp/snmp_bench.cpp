// SNMP codec speed: encoding a get of the machine's name and decoding the
// machine's reply, with our codec and with net-snmp's library on the same
// bytes; and one whole get against a local snmpd.
#include <benchmark/benchmark.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "SnmpPeers.h"
#include "qv/snmp/Ber.h"
#include "qv/snmp/Community.h"
#include "qv/snmp/Exchange.h"
#include "qv/snmp/QVSNMPController.h"

namespace {

constexpr char kCommunity[] = "bluvarex";

// snmpd's reply to a get of 1.3.6.1.2.1.1.5.0 (captured from net-snmp 5.9).
const std::uint8_t kReply[] = {
    0x30, 0x3a, 0x02, 0x01, 0x00, 0x04, 0x08, 0x62, 0x6c, 0x75, 0x76, 0x61, 0x72, 0x65, 0x78,
    0xa2, 0x2b, 0x02, 0x04, 0x07, 0xfe, 0x7d, 0x21, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30,
    0x1d, 0x30, 0x1b, 0x06, 0x08, 0x2b, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00, 0x04, 0x0f,
    0x71, 0x76, 0x2d, 0x74, 0x65, 0x73, 0x74, 0x2d, 0x6d, 0x61, 0x63, 0x68, 0x69, 0x6e, 0x65,
};
const std::uint16_t kSysNameArcs[] = {1, 3, 6, 1, 2, 1, 1, 5, 0};
const oid kSysNameOid[] = {1, 3, 6, 1, 2, 1, 1, 5, 0};

void BM_OursEncodeDecode(benchmark::State& state) {
    // The caller's records are reused from request to request, as the exchange does.
    auto request = std::make_unique<QVSNMPMessage>();
    auto reply = std::make_unique<QVSNMPMessage>();
    std::uint8_t out[kQVSNMPRequestBufferSize];
    std::uint32_t id = 0x07fe7d21;
    for (auto _ : state) {
        QVSNMPMessage& m = *request;
        m.version = 0;
        m.community = reinterpret_cast<const std::uint8_t*>(kCommunity);
        m.communityLength = 8;
        m.pduKind = kQVPduGet;
        m.requestId = id++;
        m.bindingCount = 1;
        m.bindings[0].type = kQVTypeNull;
        m.bindings[0].name.count = 9;
        std::memcpy(m.bindings[0].name.arcs.data(), kSysNameArcs, sizeof kSysNameArcs);
        std::size_t len = 0;
        if (QVSNMPEncodeMessage(m, out, sizeof out, len) != 0) state.SkipWithError("encode");
        benchmark::DoNotOptimize(out);

        reply->bindingCount = 1;
        if (QVSNMPDecodeMessage(*reply, kReply, sizeof kReply) != 0) state.SkipWithError("decode");
        benchmark::DoNotOptimize(reply->bindings[0].octets.length);
    }
}
BENCHMARK(BM_OursEncodeDecode);

// The same with new records every time (what the table path does).
void BM_OursEncodeDecodeFreshRecords(benchmark::State& state) {
    std::uint8_t out[kQVSNMPRequestBufferSize];
    for (auto _ : state) {
        auto m = std::make_unique<QVSNMPMessage>();
        QVSNMPInitMessage(*m, 1);
        m->pduKind = kQVPduGet;
        m->bindings[0].name.count = 9;
        std::memcpy(m->bindings[0].name.arcs.data(), kSysNameArcs, sizeof kSysNameArcs);
        std::size_t len = 0;
        if (QVSNMPEncodeMessage(*m, out, sizeof out, len) != 0) state.SkipWithError("encode");
        benchmark::DoNotOptimize(out);
        auto r = std::make_unique<QVSNMPMessage>();
        r->bindingCount = 1;
        if (QVSNMPDecodeMessage(*r, kReply, sizeof kReply) != 0) state.SkipWithError("decode");
        benchmark::DoNotOptimize(r->bindings[0].octets.length);
    }
}
BENCHMARK(BM_OursEncodeDecodeFreshRecords);

struct NetSnmp {
    NetSnmp() {
        ::setenv("MIBS", "", 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
        init_snmp("qvbench");
        snmp_sess_init(&session);
        session.version = SNMP_VERSION_1;
        session.community = reinterpret_cast<u_char*>(const_cast<char*>(kCommunity));
        session.community_len = 8;
    }
    netsnmp_session session{};
};

NetSnmp& netSnmp() {
    static NetSnmp n;
    return n;
}

void BM_NetSnmpEncodeDecode(benchmark::State& state) {
    NetSnmp& n = netSnmp();
    std::vector<u_char> replyCopy(kReply, kReply + sizeof kReply);
    size_t size = kQVSNMPRequestBufferSize;
    u_char* pkt = static_cast<u_char*>(std::malloc(size));
    long id = 0x07fe7d21;
    for (auto _ : state) {
        netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
        pdu->version = SNMP_VERSION_1;
        pdu->reqid = id++;
        pdu->community = reinterpret_cast<u_char*>(::strdup(kCommunity));
        pdu->community_len = 8;
        snmp_add_null_var(pdu, kSysNameOid, OID_LENGTH(kSysNameOid));
        size_t len = size, offset = 0;
        if (snmp_build(&pkt, &len, &offset, &n.session, pdu) != 0) state.SkipWithError("snmp_build");
        benchmark::DoNotOptimize(pkt);
        snmp_free_pdu(pdu);

        netsnmp_pdu* in = static_cast<netsnmp_pdu*>(std::calloc(1, sizeof(netsnmp_pdu)));
        if (snmp_parse(nullptr, &n.session, in, replyCopy.data(), replyCopy.size()) != 0)
            state.SkipWithError("snmp_parse");
        benchmark::DoNotOptimize(in->variables);
        snmp_free_pdu(in);
    }
    std::free(pkt);
}
BENCHMARK(BM_NetSnmpEncodeDecode);

// One get of the machine's name from snmpd in a namespace of our own.
struct LocalSnmpd {
    LocalSnmpd() : ns(), snmpd(ns, qvsnmptest::standardConfig()), in(ns) {}
    bool ok() const { return ns.ok() && snmpd.ok() && in.ok(); }
    qvsnmptest::NetNamespace ns;
    qvsnmptest::Snmpd snmpd;
    qvtest::InNetns in;
};

void BM_GetFromLocalSnmpd(benchmark::State& state) {
    LocalSnmpd peer;
    if (!peer.ok()) {
        state.SkipWithError("no snmpd (needs root for a network namespace)");
        return;
    }
    QVSNMPSetCommunity(kCommunity);
    QVSNMPController controller;
    for (auto _ : state) {
        std::uint8_t flag = 0;
        qv::Value v = controller.getDeviceInformationWithObjectID("1.3.6.1.2.1.1.5.0", 2, "127.0.0.1", &flag);
        if (!v.isString()) state.SkipWithError("no answer");
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_GetFromLocalSnmpd)->Unit(benchmark::kMicrosecond);

void BM_NetSnmpGetFromLocalSnmpd(benchmark::State& state) {
    LocalSnmpd peer;
    if (!peer.ok()) {
        state.SkipWithError("no snmpd (needs root for a network namespace)");
        return;
    }
    NetSnmp& n = netSnmp();
    netsnmp_session s = n.session;
    s.peername = const_cast<char*>("udp:127.0.0.1:161");
    netsnmp_session* open = snmp_open(&s);
    if (open == nullptr) {
        state.SkipWithError("snmp_open");
        return;
    }
    for (auto _ : state) {
        netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
        snmp_add_null_var(pdu, kSysNameOid, OID_LENGTH(kSysNameOid));
        netsnmp_pdu* response = nullptr;
        if (snmp_synch_response(open, pdu, &response) != STAT_SUCCESS || response == nullptr)
            state.SkipWithError("no answer");
        if (response) snmp_free_pdu(response);
    }
    snmp_close(open);
}
BENCHMARK(BM_NetSnmpGetFromLocalSnmpd)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
