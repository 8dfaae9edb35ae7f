#include "qv/discovery/QVBonjour.h"
#include "qv/discovery/QVNetService.h"

#include "DiscoveryFixture.h"

namespace {

using namespace qvdisctest;
using qv::Notification;
using qv::NotificationCenter;
using qv::QVBonjour;
using qv::QVNetServiceFlags;
using qv::QVNetServiceRef;

const char* const kPdl = "_pdl-datastream._tcp.";

// Records the library's in-process notifications while it lives.
struct NotificationLog {
    NotificationLog() {
        for (const char* name : {qv::kQVAddNotification, qv::kQVRemoveNotification, qv::kQVResolveNotification})
            tokens.push_back(NotificationCenter::defaultCenter().addObserver(
                name, [this](const Notification& n) { seen.push_back(n); }));
    }
    ~NotificationLog() {
        for (auto t : tokens) NotificationCenter::defaultCenter().removeObserver(t);
    }
    std::vector<NotificationCenter::Token> tokens;
    std::vector<Notification> seen;
};

using BrowserTest = DiscoveryTest;

TEST_F(BrowserTest, CountsAServicePerInterfaceAndDropsItWithTheLast) {
    open(2);
    auto observer = std::make_shared<RecordingBonjourObserver>();
    NotificationLog log;
    QVBonjour browser(kPdl);
    browser.addQVBonjourObserver(observer);
    browser.startBrowsing();
    auto& pub = publish("Office / 2", "_pdl-datastream._tcp", {"usb_MFG=Acme"});
    const std::string key = QVBonjour::keyForService("Office / 2", kPdl, "local.");
    EXPECT_EQ(key, "Office / 2._pdl-datastream._tcp.local.");

    ASSERT_TRUE(runUntil([&] {
        return observer->count(BonjourEvent::Add) == 2 && browser.didServiceResolved("Office / 2", kPdl, "local.");
    }));
    EXPECT_TRUE(browser.isServiceContained("Office / 2", kPdl, "local."));
    EXPECT_FALSE(browser.isServiceContained("Office / 2", "_ipp._tcp.", "local."));
    EXPECT_FALSE(browser.isServiceContained(std::nullopt, kPdl, "local."));
    ASSERT_NE(browser.serviceWithName(key), nullptr);
    EXPECT_EQ(browser.serviceWithName(key)->addresses(), (std::vector<std::string>{"10.77.0.1", "10.77.1.1"}));

    // Each notification carries the service and, for reports, the flags.
    ASSERT_FALSE(log.seen.empty());
    for (const auto& n : log.seen) {
        ASSERT_NE(n.get<QVNetServiceRef>("service"), nullptr) << n.name;
        if (n.name == qv::kQVAddNotification) {
            ASSERT_NE(n.get<QVNetServiceFlags>("flag"), nullptr);
            EXPECT_EQ(*n.get<QVNetServiceFlags>("flag"), 0u);
        }
        if (n.name == qv::kQVResolveNotification) {
            EXPECT_TRUE((*n.get<QVNetServiceRef>("service"))->isResolved());
        }
    }

    // Gone from one interface: reported, still listed, resolved again where
    // it remains.
    const auto resolutions = observer->count(BonjourEvent::Resolved);
    ASSERT_TRUE(net_->setLink(1, false));
    ASSERT_TRUE(runUntil([&] { return observer->count(BonjourEvent::Remove) == 1; }));
    EXPECT_EQ(observer->events.back().service->name(), "Office / 2");
    EXPECT_TRUE(browser.isServiceContained("Office / 2", kPdl, "local."));
    ASSERT_TRUE(runUntil([&] { return observer->count(BonjourEvent::Resolved) > resolutions; }));
    EXPECT_EQ(browser.serviceWithName(key)->addresses(), std::vector<std::string>{"10.77.0.1"});

    pub.stop();
    ASSERT_TRUE(runUntil([&] { return observer->count(BonjourEvent::Remove) == 2; }));
    EXPECT_FALSE(browser.isServiceContained("Office / 2", kPdl, "local."));
    const auto& last = log.seen.back();
    EXPECT_EQ(last.name, qv::kQVRemoveNotification);
    ASSERT_NE(last.get<QVNetServiceFlags>("flags"), nullptr);
    EXPECT_EQ(*last.get<QVNetServiceFlags>("flags"), qv::bonjour::kFlagRemove);

    browser.stopBrowsing();
    EXPECT_FALSE(browser.isBrowsing());
    EXPECT_FALSE(browser.isServiceContained("Office / 2", kPdl, "local."));
}

TEST_F(BrowserTest, HearsEveryTypeButListsOnlyItsOwn) {
    open(1);
    auto pdlObserver = std::make_shared<RecordingBonjourObserver>();
    auto ippObserver = std::make_shared<RecordingBonjourObserver>();
    QVBonjour pdl(kPdl), ipp("_ipp._tcp.");
    pdl.addQVBonjourObserver(pdlObserver);
    ipp.addQVBonjourObserver(ippObserver);
    pdl.startBrowsing();
    ipp.startBrowsing();
    publish("Only IPP", "_ipp._tcp");
    ASSERT_TRUE(runUntil([&] { return pdlObserver->count(BonjourEvent::Resolved) == 1; }));
    // The other type's reports reach this browser's observers too.
    EXPECT_EQ(pdlObserver->count(BonjourEvent::Add), 1u);
    EXPECT_FALSE(pdl.isServiceContained("Only IPP", "_ipp._tcp.", "local."));
    EXPECT_TRUE(ipp.didServiceResolved("Only IPP", "_ipp._tcp.", "local."));

    // A device record posted under the same names (the USB path) is ignored.
    NotificationCenter::defaultCenter().post(qv::kQVAddNotification, {},
                                             {{"service", qv::Value::dict({{"display name", "USB"}})}});
    EXPECT_EQ(pdlObserver->events.back().kind, BonjourEvent::Add);
    EXPECT_EQ(pdlObserver->events.back().service, nullptr);

    pdl.removeQVBonjourObserver(pdlObserver);
    const auto before = pdlObserver->events.size();
    publish("Second", "_ipp._tcp");
    ASSERT_TRUE(runUntil([&] { return ipp.didServiceResolved("Second", "_ipp._tcp.", "local."); }));
    EXPECT_EQ(pdlObserver->events.size(), before);
}

// Recorded by the resolved callback of the test's own table.
std::vector<QVNetServiceRef> gResolved;
void recordResolved(const QVNetServiceRef& s) { gResolved.push_back(s); }

TEST_F(BrowserTest, AFailedResolutionIsTriedAgainAfterAPauseNotAtOnce) {
    open(1);
    gResolved.clear();
    qv::QVBonjourCallBacks table;
    table.resolved = recordResolved;
    auto s = qv::bonjour::Service::create("Later", "_ipp._tcp.", "local.");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(qv::QVNetServiceStartResolve(s, &table), 0);
    // Nothing answers: the first try fails and the next one waits.
    ASSERT_TRUE(runUntil([&] { return s->resolveStarts() == 2; }));
    runFor(500ms);
    EXPECT_EQ(s->resolveStarts(), 2u);
    EXPECT_TRUE(s->isResolving());

    publish("Later", "_ipp._tcp");
    ASSERT_TRUE(runUntil([&] { return !gResolved.empty(); }, 15s));
    EXPECT_EQ(gResolved.front(), s);
    EXPECT_EQ(s->addresses(), std::vector<std::string>{"10.77.0.1"});
    EXPECT_GE(std::chrono::steady_clock::now() - start, qv::kQVNetServiceResolveRetryPause);
    EXPECT_FALSE(s->isResolving());
}

TEST_F(BrowserTest, NoResolutionIsTriedWhileTheDaemonIsGone) {
    open(1);
    gResolved.clear();
    qv::QVBonjourCallBacks table;
    table.resolved = recordResolved;
    auto s = qv::bonjour::Service::create("Never", "_ipp._tcp.", "local.");
    ASSERT_EQ(qv::QVNetServiceStartResolve(s, &table), 0);
    ASSERT_TRUE(runUntil([&] { return s->resolveStarts() == 2; }));
    net_->local().stopDaemon();
    ASSERT_TRUE(runUntil([&] { return !s->isResolving(); }, 5s));
    runFor(qv::kQVNetServiceResolveRetryPause + 500ms);
    EXPECT_EQ(s->resolveStarts(), 2u);
    EXPECT_TRUE(gResolved.empty());

    // And starting anew fails at once.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(qv::QVNetServiceStartResolve(s, &table), 1);
    EXPECT_EQ(qv::QVNetServiceResolveSync(s, 5), 1);
    QVBonjour browser(kPdl);
    browser.startBrowsing();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST_F(BrowserTest, StoppingCancelsResolutionsNotYetDone) {
    open(1);
    auto observer = std::make_shared<RecordingBonjourObserver>();
    QVBonjour browser("_ipp._tcp.");
    browser.addQVBonjourObserver(observer);
    browser.startBrowsing();
    publish("Quick", "_ipp._tcp");
    ASSERT_TRUE(runUntil([&] { return observer->count(BonjourEvent::Add) == 1; }));
    auto service = observer->events.back().service;
    browser.stopBrowsing();
    EXPECT_FALSE(service->isResolving());
    runFor(300ms);
    EXPECT_EQ(observer->count(BonjourEvent::Resolved), 0u);
}

}  // namespace
