#include "qv/bonjour/Bonjour.h"

#include "AvahiPeers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>

using namespace std::chrono_literals;
using qv::bonjour::Browser;
using qv::bonjour::Error;
using qv::bonjour::Service;
using qvavahitest::AvahiNetwork;
using qvavahitest::Publisher;

namespace {

struct Report {
    std::shared_ptr<Service> service;
    unsigned flags;
    Error error;
};

// A network of `links` veth pairs with the daemon, the test thread in the
// daemon's namespace and the process on its bus.
class BonjourTest : public ::testing::Test {
protected:
    void open(int links, bool ipv6 = false) {
        net_.emplace(links, ipv6);
        ASSERT_TRUE(net_->ok()) << net_->log();
    }
    void TearDown() override {
        browser_.reset();
        net_.reset();
    }

    void browse(const std::string& type) {
        Error error = Error::Failed;
        browser_ = Browser::start(
            loop_, type, "",
            [this](const std::shared_ptr<Service>& s, unsigned flags, Error e) {
                reports_.push_back({s, flags, e});
            },
            &error);
        ASSERT_TRUE(browser_) << qv::bonjour::errorText(error);
    }

    bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = 10s) {
        return loop_.runUntil(done, qv::Clock::system().now() + limit);
    }

    std::size_t count(unsigned flags) const {
        return std::count_if(reports_.begin(), reports_.end(),
                             [&](const Report& r) { return r.service && r.flags == flags; });
    }

    Error resolve(const std::shared_ptr<Service>& s) {
        std::optional<Error> result;
        EXPECT_TRUE(s->startResolve(loop_, [&](const std::shared_ptr<Service>&, Error e) { result = e; }));
        runUntil([&] { return result.has_value(); });
        return result.value_or(Error::TimedOut);
    }

    qv::PollRunLoop loop_;
    std::optional<qvavahitest::JoinedNetwork> net_;
    std::unique_ptr<Browser> browser_;
    std::vector<Report> reports_;
};

TEST_F(BonjourTest, ReportsPerInterfaceWithTrailingDotsAndTheRemoveFlag) {
    open(2);
    const std::string name = "Büro / 3. Stock";
    auto pub = std::make_unique<Publisher>(net_->local(), name, "_ipp._tcp", 631,
                                           std::vector<std::string>{"Note=Hall", "usb_MDL=LX 1", "flag"});
    ASSERT_TRUE(pub->ok());
    browse("_ipp._tcp.");
    ASSERT_TRUE(runUntil([&] { return count(0) == 2; }));
    for (const auto& r : reports_) {
        EXPECT_EQ(r.service->name(), name);
        EXPECT_EQ(r.service->type(), "_ipp._tcp.");
        EXPECT_EQ(r.service->domain(), "local.");
        EXPECT_EQ(r.error, Error::None);
    }
    EXPECT_NE(reports_[0].service->location()->interface, reports_[1].service->location()->interface);

    // One resolution gathers the addresses of both interfaces.
    auto s = reports_.back().service;
    ASSERT_EQ(resolve(s), Error::None);
    EXPECT_EQ(s->addresses(), (std::vector<std::string>{"10.77.0.1", "10.77.1.1"}));
    EXPECT_EQ(s->port(), 631);
    EXPECT_EQ(s->txtValue("note"), "Hall");
    EXPECT_EQ(s->txtValue("USB_MDL"), "LX 1");
    EXPECT_EQ(s->txtValue("flag"), "");
    EXPECT_EQ(s->txtValue("pdl"), std::nullopt);

    pub->stop();
    ASSERT_TRUE(runUntil([&] { return count(qv::bonjour::kFlagRemove) == 2; }));
    EXPECT_EQ(reports_.back().service->name(), name);
}

TEST_F(BonjourTest, LinkLocalIPv6AddressesCarryTheirInterface) {
    open(1, true);
    Publisher pub(net_->local(), "Six", "_pdl-datastream._tcp", 9100);
    ASSERT_TRUE(pub.ok());
    browse("_pdl-datastream._tcp.");
    ASSERT_TRUE(runUntil([&] { return count(0) == 2; }));  // IPv4 and IPv6
    auto s = reports_.back().service;
    ASSERT_EQ(resolve(s), Error::None);
    ASSERT_EQ(s->addresses().size(), 2u);
    EXPECT_EQ(s->addresses()[0], "10.77.0.1");
    EXPECT_EQ(s->addresses()[1].rfind("fe80::", 0), 0u) << s->addresses()[1];
    const std::string suffix = "%" + AvahiNetwork::localInterface(0);
    EXPECT_TRUE(s->addresses()[1].ends_with(suffix)) << s->addresses()[1];
}

TEST_F(BonjourTest, AServiceNoBrowserReportedIsFoundOnEveryInterface) {
    open(2);
    Publisher pub(net_->local(), "By.Name", "_printer._tcp", 515);
    ASSERT_TRUE(pub.ok());
    auto s = Service::create("By.Name", "_printer._tcp", "");
    EXPECT_EQ(s->type(), "_printer._tcp.");
    EXPECT_EQ(s->domain(), "local.");
    ASSERT_EQ(s->resolveSync(5s), Error::None);
    EXPECT_EQ(s->addresses(), (std::vector<std::string>{"10.77.0.1", "10.77.1.1"}));

    auto missing = Service::create("Nobody", "_printer._tcp.", "local.");
    const auto start = std::chrono::steady_clock::now();
    const Error e = missing->resolveSync(3s);
    EXPECT_TRUE(e == Error::NotFound || e == Error::TimedOut) << qv::bonjour::errorText(e);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    EXPECT_FALSE(missing->isResolved());
}

TEST_F(BonjourTest, ADaemonThatGoesAwayEndsBrowsingAndResolving) {
    open(1);
    browse("_ipp._tcp.");
    auto s = Service::create("Gone", "_ipp._tcp.", "local.");
    std::optional<Error> resolved;
    ASSERT_TRUE(s->startResolve(
        loop_, [&](const std::shared_ptr<Service>&, Error e) { resolved = e; }, 30s));
    net_->local().stopDaemon();
    ASSERT_TRUE(runUntil([&] { return resolved.has_value() && !reports_.empty(); }));
    EXPECT_EQ(*resolved, Error::DaemonGone);
    EXPECT_EQ(reports_.back().service, nullptr);
    EXPECT_EQ(reports_.back().error, Error::DaemonGone);
    // And now there is no daemon to start with.
    EXPECT_FALSE(s->startResolve(loop_, [](const std::shared_ptr<Service>&, Error) {}));
    EXPECT_EQ(s->resolveSync(5s), Error::NoDaemon);
}

// No test network here: nothing listens at the bus address.
TEST(BonjourNoDaemon, IsAClearFailureNotAHang) {
    qvavahitest::UseBus bus;
    qv::PollRunLoop loop;
    const auto start = std::chrono::steady_clock::now();
    Error error = Error::None;
    auto b = Browser::start(
        loop, "_ipp._tcp.", "", [](const std::shared_ptr<Service>&, unsigned, Error) {}, &error);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(error, Error::NoDaemon);
    EXPECT_EQ(Service::create("X", "_ipp._tcp.", "local.")->resolveSync(10s), Error::NoDaemon);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
