// The DNS-SD browse and resolve family: its records on their own, then
// against a real avahi-daemon in namespaces the test makes, with a service
// that comes, changes its TXT record and goes.

#include "qv/discovery/QVmDNS.h"

#include "DiscoveryFixture.h"

#include <dns_sd.h>

#include <arpa/inet.h>

#include <algorithm>

namespace qv {
// Readable failures: a value as its XML property list.
void PrintTo(const Value& v, std::ostream* os) {
    auto xml = v.toXmlPlist();
    *os << (xml ? *xml : std::string("<none>"));
}
}  // namespace qv

namespace {

using namespace qvdisctest;
using qv::Value;
namespace dnssd = qv::bonjour::dnssd;

const char* const kPdl = "_pdl-datastream._tcp.";

std::vector<std::uint8_t> txt(const std::vector<std::string>& items) {
    std::vector<std::uint8_t> out;
    for (const auto& i : items) {
        out.push_back(static_cast<std::uint8_t>(i.size()));
        out.insert(out.end(), i.begin(), i.end());
    }
    return out;
}

TEST(mDNSRecords, TheEntryOfANewServiceHasItsNamesACountOfOneAndItsURI) {
    const Value e = qv::QVmDNSCreateServiceEntry("Office Printer", kPdl, "local.");
    EXPECT_EQ(qv::QVmDNSGetName(&e), "Office Printer");
    EXPECT_EQ(e.getString(qv::kQVmDNSType), kPdl);
    EXPECT_EQ(e.getString(qv::kQVmDNSDomain), "local.");
    EXPECT_EQ(qv::QVmDNSGetRefCount(&e), 1);
    EXPECT_EQ(qv::QVmDNSGetDeviceURI(&e), "dnssd://Office%20Printer._pdl-datastream._tcp.local./?bidi");
    EXPECT_EQ(qv::QVmDNSGetAddress(&e), std::nullopt);
    EXPECT_EQ(qv::QVmDNSGetRefCount(nullptr), 0);
    EXPECT_EQ(qv::QVmDNSGetModelName(nullptr), std::nullopt);
    EXPECT_EQ(qv::QVmDNSServiceKey("A", kPdl, "local."), "A._pdl-datastream._tcp..local.");
}

TEST(mDNSRecords, DeviceURIsMarkEveryTypeThatHoldsTheDataStreamType) {
    struct Case {
        const char* type;
        const char* uri;
    } cases[] = {
        {"_pdl-datastream._tcp.", "dnssd://A%2FB._pdl-datastream._tcp.local./?bidi"},
        {"_x._pdl-datastream._tcp.", "dnssd://A%2FB._x._pdl-datastream._tcp.local./?bidi"},
        {"_ipp._tcp.", "dnssd://A%2FB._ipp._tcp.local."},
        {"_pdl-datastream._udp.", "dnssd://A%2FB._pdl-datastream._udp.local."},
    };
    for (const auto& c : cases) EXPECT_EQ(qv::QVmDNSCopyDeviceURI("A/B", c.type, "local."), c.uri) << c.type;
}

TEST(mDNSRecords, TXTValuesAreTextsAndAKeyWithoutValueIsEmpty) {
    const auto t = txt({"usb_MDL=QX 100", "flag", "empty=", "bad=\xff\xfe", "usb_MDL=second"});
    const auto n = static_cast<std::uint16_t>(t.size());
    EXPECT_EQ(qv::QVmDNSCopyTXTValue(n, t.data(), "usb_MDL"), "QX 100");
    EXPECT_EQ(qv::QVmDNSCopyTXTValue(n, t.data(), "flag"), "");
    EXPECT_EQ(qv::QVmDNSCopyTXTValue(n, t.data(), "empty"), "");
    EXPECT_EQ(qv::QVmDNSCopyTXTValue(n, t.data(), "missing"), std::nullopt);
    EXPECT_EQ(qv::QVmDNSCopyTXTValue(n, t.data(), "bad"), std::nullopt);
    EXPECT_EQ(qv::QVmDNSCopyTXTValue(0, nullptr, "flag"), std::nullopt);
    // A length byte running past the record ends it without reading on.
    std::vector<std::uint8_t> cut = txt({"a=1"});
    cut.push_back(40);
    cut.push_back('b');
    EXPECT_EQ(qv::QVmDNSCopyTXTValue(static_cast<std::uint16_t>(cut.size()), cut.data(), "a"), "1");
    EXPECT_EQ(qv::QVmDNSCopyTXTValue(static_cast<std::uint16_t>(cut.size()), cut.data(), "b"), std::nullopt);
}

TEST(mDNSRecords, StoringAResolutionSetsAddressModelNoteAndEveryItemOnce) {
    Value e = qv::QVmDNSCreateServiceEntry("M", kPdl, "local.");
    const std::string uri = e.getString(qv::kQVmDNSDeviceURI);
    const auto t = txt({"usb_MDL=QX 100", "txtvers=1", "flag", "txtvers=2", "QVmDNS_DeviceURI=spoof", "bad=\xff"});
    qv::QVmDNSStoreResolvedInfo("10.1.2.3", 9100, static_cast<std::uint16_t>(t.size()), t.data(), &e);
    EXPECT_EQ(qv::QVmDNSGetAddress(&e), "10.1.2.3");
    EXPECT_EQ(qv::QVmDNSGetModelName(&e), "QX 100");
    EXPECT_EQ(qv::QVmDNSGetLocationInfo(&e), "");
    EXPECT_EQ(e.getString("usb_MDL"), "QX 100");
    EXPECT_EQ(e.getString("txtvers"), "1");
    EXPECT_EQ(e["flag"], Value(""));
    EXPECT_EQ(e["bad"], Value(""));
    EXPECT_EQ(qv::QVmDNSGetDeviceURI(&e), uri);
    EXPECT_EQ(e[qv::kQVmDNSTXTRecordKeys], Value::array({"usb_MDL", "txtvers", "flag", "QVmDNS_DeviceURI", "bad"}));

    // No TXT at all and a host that does not resolve: no address, no model.
    Value bare = qv::QVmDNSCreateServiceEntry("N", kPdl, "local.");
    qv::QVmDNSStoreResolvedInfo("", 0, 0, nullptr, &bare);
    EXPECT_FALSE(bare.contains(qv::kQVmDNSAddress));
    EXPECT_FALSE(bare.contains(qv::kQVmDNSModelName));
    EXPECT_EQ(bare[qv::kQVmDNSTXTRecordKeys], Value::array());
}

std::vector<std::string> sortedKeys(const Value& entry) {
    std::vector<std::string> keys;
    for (const auto& k : entry[qv::kQVmDNSTXTRecordKeys].asArray()) keys.push_back(k.asString());
    std::sort(keys.begin(), keys.end());
    return keys;
}

// A service registered through the DNS-SD interface itself, so that its TXT
// record can change while it stays published.
class Registration {
public:
    Registration(const std::string& name, const std::string& type, std::uint16_t port,
                 const std::vector<std::uint8_t>& record) {
        ok_ = DNSServiceRegister(&ref_, 0, 0, name.c_str(), type.c_str(), nullptr, nullptr, htons(port),
                                 static_cast<std::uint16_t>(record.size()), record.data(), &Registration::reply,
                                 this) == kDNSServiceErr_NoError;
        if (!ok_) ref_ = nullptr;
    }
    ~Registration() { end(); }
    bool ok() const { return ok_; }
    bool registered() { return pump(), registered_; }
    bool update(const std::vector<std::uint8_t>& record) {
        return ref_ && DNSServiceUpdateRecord(ref_, nullptr, 0, static_cast<std::uint16_t>(record.size()),
                                              record.data(), 0) == kDNSServiceErr_NoError;
    }
    void end() {
        if (ref_) DNSServiceRefDeallocate(ref_);
        ref_ = nullptr;
    }

private:
    void pump() {
        while (ref_ &&
               dnssd::waitReadable(DNSServiceRefSockFD(ref_), std::chrono::milliseconds(0)) == dnssd::Wait::Ready)
            if (DNSServiceProcessResult(ref_) != kDNSServiceErr_NoError) break;
    }
    static void DNSSD_API reply(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType error, const char*, const char*,
                                const char*, void* context) {
        if (error == kDNSServiceErr_NoError) static_cast<Registration*>(context)->registered_ = true;
    }
    DNSServiceRef ref_ = nullptr;
    bool ok_ = false;
    bool registered_ = false;
};

class mDNSFamily : public DiscoveryTest {
protected:
    void SetUp() override { ::setenv("AVAHI_COMPAT_NOWARN", "1", 1); }
    void TearDown() override {
        if (holder_) qv::QVmDNSStopBrowse(holder_);
        holder_ = nullptr;
        DiscoveryTest::TearDown();
    }

    struct Hooks {
        std::vector<std::string> events;  // "add:<known>", "remove:<count>", "batch", "resolved:<addr>", "rbatch"
    };

    void hook(qv::QVmDNSBrowseContext& c, Hooks& h, int addAnswer = 0) {
        c.addHook = [&h, addAnswer](Value* e) {
            h.events.push_back(std::string("add:") + (e ? "known" : "new"));
            return addAnswer;
        };
        c.removeHook = [&h](Value* e) { h.events.push_back("remove:" + std::to_string(qv::QVmDNSGetRefCount(e))); };
        c.browseBatchHook = [&h](Value* e) { h.events.push_back(e ? "batch:entry" : "batch"); };
        c.resolvedHook = [&h](Value* e) {
            h.events.push_back("resolved:" + (e ? qv::QVmDNSGetAddress(e).value_or("-") : std::string("none")));
        };
        c.resolveBatchHook = [&h](Value*) { h.events.push_back("rbatch"); };
    }
    static std::size_t count(const Hooks& h, const std::string& prefix) {
        std::size_t n = 0;
        for (const auto& e : h.events) n += e.rfind(prefix, 0) == 0;
        return n;
    }

    qv::QVmDNSSocketHolder* holder_ = nullptr;
};

TEST_F(mDNSFamily, AServiceComesChangesItsTXTAndGoes) {
    open(1);
    qv::QVmDNSBrowseContext context;
    Hooks hooks;
    hook(context, hooks);
    ASSERT_EQ(qv::QVmDNSStartBrowse(&holder_, kPdl, &context), 0);
    ASSERT_NE(holder_, nullptr);

    // One browse at a time: a second is refused and the first goes on.
    qv::QVmDNSBrowseContext other;
    qv::QVmDNSSocketHolder* second = nullptr;
    EXPECT_EQ(qv::QVmDNSStartBrowse(&second, "_ipp._tcp.", &other), -65539);
    EXPECT_EQ(second, nullptr);

    Registration reg("Hall Machine", "_pdl-datastream._tcp", 9100,
                     txt({"usb_MFG=Quorvel", "usb_MDL=QX 100", "note=Hall", "txtvers=1", "duplex"}));
    ASSERT_TRUE(reg.ok());
    const std::string key = qv::QVmDNSServiceKey("Hall Machine", kPdl, "local.");
    ASSERT_TRUE(runUntil([&] { return count(hooks, "resolved:") == 1; })) << ::testing::PrintToString(hooks.events);
    EXPECT_EQ(hooks.events.front(), "add:new");
    EXPECT_EQ(count(hooks, "batch"), 1u);
    EXPECT_EQ(count(hooks, "rbatch"), 1u);
    EXPECT_EQ(context.keyList, Value::array({key}));
    const Value* e = context.serviceTable.find(key);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(qv::QVmDNSGetAddress(e), "10.77.0.1");
    EXPECT_EQ(hooks.events.back(), "rbatch");
    EXPECT_EQ(qv::QVmDNSGetModelName(e), "QX 100");
    EXPECT_EQ(qv::QVmDNSGetLocationInfo(e), "Hall");
    EXPECT_EQ(e->getString("txtvers"), "1");
    EXPECT_EQ((*e)["duplex"], Value(""));
    // The daemon's own lists hand the items on last to first: the keys are
    // in the order the record arrived in, which is not the one registered.
    EXPECT_EQ(sortedKeys(*e), (std::vector<std::string>{"duplex", "note", "txtvers", "usb_MDL", "usb_MFG"}));
    EXPECT_EQ(qv::QVmDNSGetRefCount(e), 1);
    EXPECT_EQ(qv::QVmDNSGetDeviceURI(e), "dnssd://Hall%20Machine._pdl-datastream._tcp.local./?bidi");

    // The changed record is what the synchronous resolves find; the browse
    // reports no change of its own.
    ASSERT_TRUE(reg.update(txt({"usb_MFG=Quorvel", "usb_MDL=QX 100", "note=Upstairs", "txtvers=2"})));
    runFor(500ms);
    std::optional<Value> resolved;
    bool done = true;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(qv::QVmDNSResolveService("Hall Machine", kPdl, "local.", &resolved, &done), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_TRUE(done);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(qv::QVmDNSGetAddress(&*resolved), "10.77.0.1");
    EXPECT_EQ(qv::QVmDNSGetLocationInfo(&*resolved), "Upstairs");
    EXPECT_EQ(resolved->getString("txtvers"), "2");
    EXPECT_EQ(sortedKeys(*resolved), (std::vector<std::string>{"note", "txtvers", "usb_MDL", "usb_MFG"}));

    std::optional<Value> listed;
    EXPECT_EQ(qv::QVmDNSResolveServiceToList("Hall Machine", kPdl, "local.", &listed), 0);
    ASSERT_TRUE(listed);
    EXPECT_EQ(qv::QVmDNSGetLocationInfo(&*listed), "Upstairs");
    EXPECT_EQ(qv::QVmDNSGetAddress(&*listed), "10.77.0.1");

    hooks.events.clear();
    reg.end();
    ASSERT_TRUE(runUntil([&] { return count(hooks, "remove:") == 1; }));
    EXPECT_EQ(hooks.events.front(), "remove:0");
    EXPECT_EQ(context.keyList, Value::array());
    EXPECT_EQ(context.serviceTable, Value::dict());

    // Once the first has stopped, another browse may start.
    qv::QVmDNSStopBrowse(holder_);
    holder_ = nullptr;
    EXPECT_EQ(qv::QVmDNSStartBrowse(&holder_, "_ipp._tcp.", &other), 0);
}

TEST_F(mDNSFamily, AServiceOnTwoInterfacesIsCountedTwiceAndNeedsTwoRemovals) {
    open(2);
    qv::QVmDNSBrowseContext context;
    Hooks hooks;
    // The add hook declines: nothing is resolved.
    hook(context, hooks, 1);
    ASSERT_EQ(qv::QVmDNSStartBrowse(&holder_, kPdl, &context), 0);
    publish("Twin Link", "_pdl-datastream._tcp", {"usb_MDL=QX 100"});
    const std::string key = qv::QVmDNSServiceKey("Twin Link", kPdl, "local.");
    ASSERT_TRUE(runUntil([&] { return qv::QVmDNSGetRefCount(context.serviceTable.find(key)) == 2; }));
    runFor(300ms);
    EXPECT_EQ(hooks.events[0], "add:new");
    EXPECT_EQ(count(hooks, "add:known"), 1u);
    EXPECT_EQ(count(hooks, "resolved:"), 0u);
    EXPECT_FALSE(context.serviceTable.find(key)->contains(qv::kQVmDNSAddress));

    hooks.events.clear();
    ASSERT_TRUE(net_->setLink(0, false));
    ASSERT_TRUE(runUntil([&] { return count(hooks, "remove:") == 1; }));
    EXPECT_EQ(hooks.events.front(), "remove:1");
    EXPECT_EQ(context.keyList, Value::array({key}));
    publishers_.clear();
    ASSERT_TRUE(runUntil([&] { return count(hooks, "remove:") == 2; }));
    EXPECT_EQ(hooks.events[hooks.events.size() - 2], "remove:0");
    EXPECT_EQ(context.keyList, Value::array());
}

TEST_F(mDNSFamily, ASynchronousResolveOfAMissingServiceGivesNoEntryAfterItsWait) {
    open(1);
    std::optional<Value> resolved = Value("stale");
    bool done = false;
    EXPECT_EQ(qv::QVmDNSResolveService("Nobody Here", kPdl, "local.", &resolved, &done), 0);
    EXPECT_TRUE(done);
    EXPECT_FALSE(resolved);
    std::optional<Value> listed;
    EXPECT_EQ(qv::QVmDNSResolveServiceToList("Nobody Here", kPdl, "local.", &listed), 0);
    ASSERT_TRUE(listed);
    EXPECT_FALSE(listed->contains(qv::kQVmDNSAddress));
    EXPECT_EQ(qv::QVmDNSGetRefCount(&*listed), 1);
}

TEST_F(mDNSFamily, HostNamesInLocalAreAskedOfTheDaemon) {
    open(1);
    publish("Host Check", "_pdl-datastream._tcp");
    EXPECT_EQ(dnssd::lookupHostAddress("10.9.8.7", 0), "10.9.8.7");
    EXPECT_EQ(dnssd::lookupHostAddress("qvlocal" + std::to_string(::getpid()) + ".local", 9100), "10.77.0.1");
    EXPECT_EQ(dnssd::lookupHostAddress("nobody-" + std::to_string(::getpid()) + ".local.", 9100, 300ms), std::nullopt);
}

}  // namespace
