#include "qv/NotificationCenter.h"

#include "TestSupport.h"

using qv::Notification;
using qv::NotificationCenter;

TEST(NotificationCenter, ObserversOfTheNameAndOfAllInRegistrationOrder) {
    NotificationCenter c;
    std::vector<std::string> calls;
    c.addObserver("add", [&](const Notification&) { calls.push_back("add 1"); });
    c.addObserver("", [&](const Notification& n) { calls.push_back("all:" + n.name); });
    c.addObserver("remove", [&](const Notification&) { calls.push_back("remove"); });
    c.addObserver("add", [&](const Notification&) { calls.push_back("add 2"); });
    c.post("add");
    c.post("resolve");
    EXPECT_EQ(calls, (std::vector<std::string>{"add 1", "all:add", "add 2", "all:resolve"}));
}

TEST(NotificationCenter, RemovalDuringPost) {
    NotificationCenter c;
    std::vector<std::string> calls;
    NotificationCenter::Token second = 0, self = 0;
    c.addObserver("n", [&](const Notification&) {
        calls.push_back("first");
        c.removeObserver(second);
    });
    second = c.addObserver("n", [&](const Notification&) { calls.push_back("second"); });
    self = c.addObserver("n", [&](const Notification&) {
        calls.push_back("self");
        c.removeObserver(self);
    });
    c.addObserver("n", [&](const Notification&) {
        calls.push_back("last");
        c.addObserver("n", [&](const Notification&) { calls.push_back("added later"); });
    });
    c.post("n");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "self", "last"}));
    calls.clear();
    c.removeObserver(12345);  // unknown token: nothing happens
    c.post("n");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "last", "added later"}));
}

TEST(NotificationCenter, ObjectsTravelAsTheyAre) {
    struct Service {
        std::string name;
    };
    auto service = std::make_shared<Service>(Service{"printer"});
    NotificationCenter c;
    std::shared_ptr<Service> receivedObject, receivedInfo;
    c.addObserver("resolveNotificationInternal", [&](const Notification& n) {
        receivedObject = std::any_cast<std::shared_ptr<Service>>(n.object);
        if (auto p = n.get<std::shared_ptr<Service>>("service")) receivedInfo = *p;
        EXPECT_EQ(n.get<std::string>("service"), nullptr) << "wrong type gives null";
        EXPECT_EQ(n.get<int>("missing"), nullptr);
        const int* count = n.get<int>("count");
        ASSERT_NE(count, nullptr);
        EXPECT_EQ(*count, 2);
    });
    c.post("resolveNotificationInternal", service, {{"service", service}, {"count", 2}});
    EXPECT_EQ(receivedObject, service);
    EXPECT_EQ(receivedInfo, service);
}

TEST(NotificationCenter, DefaultCenterIsShared) {
    auto& c = NotificationCenter::defaultCenter();
    EXPECT_EQ(&c, &NotificationCenter::defaultCenter());
    int calls = 0;
    auto token = c.addObserver("qv.test", [&](const Notification&) { ++calls; });
    NotificationCenter::defaultCenter().post("qv.test");
    c.removeObserver(token);
    c.post("qv.test");
    EXPECT_EQ(calls, 1);
}
