// The scanner-select event on a private session bus: delivered to a
// listener that owns the name, not sent (and nothing started) when no one
// owns it.
#include "qv/Process.h"
#include "qv/onboarder/DeviceSetup.h"
#include "qvtest/TempDir.h"

#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>

namespace {

using namespace std::chrono_literals;

// libdbus keeps the session address it first read, so the whole binary
// shares one private bus.
struct OnboarderSessionBus : ::testing::Test {
    static inline std::unique_ptr<qvtest::TempDir> dirp;
    static inline pid_t daemon = -1;
    DBusConnection* listener = nullptr;
    const qvtest::TempDir& dir = *dirp;

    static void SetUpTestSuite() {
        dirp = std::make_unique<qvtest::TempDir>();
        const qvtest::TempDir& dir = *dirp;
        std::filesystem::create_directories(dir / "services");
        // A service file that would start something if the event ever
        // asked the bus to activate the name.
        std::ofstream(dir / "services/com.quorvel.utility.Lanspool.service")
            << "[D-BUS Service]\nName=com.quorvel.utility.Lanspool\nExec=/bin/sh -c 'touch "
            << (dir / "started").string() << "'\n";
        std::ofstream(dir / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path="
            << (dir / "bus").string() << "</listen><auth>EXTERNAL</auth><servicedir>" << (dir / "services").string()
            << "</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        qv::SpawnOptions quiet;
        quiet.stdoutFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        auto r = qv::Process::spawn(
            {"dbus-daemon", "--config-file=" + (dir / "bus.conf").string(), "--nofork", "--nopidfile"}, quiet);
        ::close(quiet.stdoutFd);
        ASSERT_TRUE(r.ok());
        daemon = r.pid;
        for (int i = 0; i < 200 && !std::filesystem::exists(dir / "bus"); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(std::filesystem::exists(dir / "bus"));
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "bus").string()).c_str(), 1);
    }
    static void TearDownTestSuite() {
        if (daemon > 0) {
            ::kill(daemon, SIGTERM);
            ::waitpid(daemon, nullptr, 0);
            daemon = -1;
        }
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        dirp.reset();
    }
    void SetUp() override { ASSERT_GT(daemon, 0); }
    void TearDown() override {
        if (listener != nullptr) {
            dbus_connection_close(listener);
            dbus_connection_unref(listener);
        }
    }
    void own(const char* name) {
        DBusError e;
        dbus_error_init(&e);
        listener = dbus_bus_get_private(DBUS_BUS_SESSION, &e);
        ASSERT_NE(listener, nullptr);
        dbus_connection_set_exit_on_disconnect(listener, FALSE);
        ASSERT_EQ(dbus_bus_request_name(listener, name, DBUS_NAME_FLAG_DO_NOT_QUEUE, &e),
                  DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER);
    }
    // The member of each method call the listener got within `wait`.
    std::vector<std::string> received(std::chrono::milliseconds wait) {
        std::vector<std::string> got;
        const auto end = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < end) {
            dbus_connection_read_write(listener, 50);
            while (DBusMessage* m = dbus_connection_pop_message(listener)) {
                if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
                    got.push_back(std::string(dbus_message_get_interface(m)) + "." + dbus_message_get_member(m) +
                                  (dbus_message_get_no_reply(m) ? " no-reply" : ""));
                }
                dbus_message_unref(m);
            }
            if (!got.empty()) break;
        }
        return got;
    }
};

TEST_F(OnboarderSessionBus, ListenerThatOwnsTheNameGetsTheEvent) {
    own("com.quorvel.Dashwell");
    EXPECT_TRUE(qv::onboarder::SendScannerSelectEvent("com.quorvel.Dashwell"));
    EXPECT_EQ(received(5000ms), std::vector<std::string>{"com.quorvel.KXR4.SLCT no-reply"});
}

TEST_F(OnboarderSessionBus, NoOwnerNothingSentNothingStarted) {
    own("com.quorvel.Dashwell");
    EXPECT_FALSE(qv::onboarder::SendScannerSelectEvent("com.quorvel.utility.Lanspool"));
    EXPECT_FALSE(qv::onboarder::SendScannerSelectEvent("not a bus name"));
    EXPECT_TRUE(received(300ms).empty());
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(std::filesystem::exists(dir / "started")) << "the event never activates a service";
}

TEST_F(OnboarderSessionBus, RegistrationTellsTheRunningApplication) {
    own("com.quorvel.Dashwell");
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    auto device = qv::Value::dict({{"is USB", true},
                                   {"USB_MDL", "QV-L1000"},
                                   {"USB_MFG", "Quorvel"},
                                   {"device URI", "usb://Quorvel/QV-L1000?serial=E1"}});
    EXPECT_EQ(qv::onboarder::ScanToView::sendScanKey(true, "", device), 0);
    EXPECT_EQ(received(5000ms), std::vector<std::string>{"com.quorvel.KXR4.SLCT no-reply"});
    EXPECT_FALSE(std::filesystem::exists(dir / "started"));
}

TEST(OnboarderNoSessionBus, EventIsQuietlyNotSent) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    EXPECT_FALSE(qv::onboarder::SendScannerSelectEvent("com.quorvel.Dashwell"));
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
