#pragma once
// Fixtures for the network tests: a namespace of the test's own with snmpd
// (or a scripted agent) in it, and the test's thread moved inside, so that
// requests to 127.0.0.1:161 and [::1]:161 reach them and nothing else.

#include "SnmpPeers.h"
#include "TestSupport.h"
#include "qv/snmp/Community.h"
#include "qv/snmp/Exchange.h"
#include "qv/snmp/Log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qvsnmptest {

class NamespaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
        ns_ = std::make_unique<NetNamespace>();
        ASSERT_TRUE(ns_->ok()) << "ip netns add failed";
        QVSNMPSetCommunity("bluvarex");
        QVSNMPSetLogSink([this](std::string_view line) {
            std::lock_guard lock(logMutex_);
            logged_.emplace_back(line);
        });
    }
    void TearDown() override {
        QVSNMPSetLogSink({});
        in_.reset();
        agent_.reset();
        snmpd_.reset();
        ns_.reset();
    }

    // Starts snmpd with `config`, then moves this thread into the namespace.
    void startSnmpd(const std::string& config = standardConfig()) {
        snmpd_ = std::make_unique<Snmpd>(*ns_, config);
        ASSERT_TRUE(snmpd_->ok()) << "snmpd did not start";
        enter();
    }
    void startAgent(ScriptedAgent::Handler handler) {
        agent_ = std::make_unique<ScriptedAgent>(*ns_, std::move(handler));
        ASSERT_TRUE(agent_->ok());
        enter();
    }
    void enter() {
        in_ = std::make_unique<qvtest::InNetns>(*ns_);
        ASSERT_TRUE(in_->ok());
    }

    std::vector<std::string> logged() {
        std::lock_guard lock(logMutex_);
        return logged_;
    }

    std::unique_ptr<NetNamespace> ns_;
    std::unique_ptr<Snmpd> snmpd_;
    std::unique_ptr<ScriptedAgent> agent_;
    std::unique_ptr<qvtest::InNetns> in_;
    std::mutex logMutex_;
    std::vector<std::string> logged_;
};

// A GetResponse to `request` built by `fill`, which may change any field
// of the decoded request (bindings, request-id, error-status).
template <class Fill>
std::vector<ScriptedAgent::Reply> respond(const std::vector<std::uint8_t>& request, Fill fill) {
    auto m = std::make_unique<QVSNMPMessage>();
    m->bindingCount = kQVSNMPMaxBindings;
    if (QVSNMPDecodeMessage(*m, request.data(), request.size()) != 0) return {};
    m->pduKind = kQVPduResponse;
    fill(*m);
    std::uint8_t out[kQVSNMPRequestBufferSize];
    std::size_t len = 0;
    if (QVSNMPEncodeMessage(*m, out, sizeof out, len) != 0) return {};
    return {{Bytes(out, out + len), false}};
}

inline std::uint32_t requestIdOf(const std::vector<std::uint8_t>& request) {
    auto m = std::make_unique<QVSNMPMessage>();
    m->bindingCount = kQVSNMPMaxBindings;
    QVSNMPDecodeMessage(*m, request.data(), request.size());
    return m->requestId;
}

}  // namespace qvsnmptest
