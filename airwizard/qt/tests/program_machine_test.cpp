// The real Airwizard program on its automatic route, run in the computer's
// network namespace next to a machine in setup mode (snmpd and its own
// avahi-daemon in a namespace of their own): the simulated world has the
// computer on its 5 GHz home network and the machine's setup network
// appearing a moment later. The world's journal file shows where the
// computer is; the machine's agent logs every set it gets.

#include "ProgramSupport.h"
#include "SetupModeMachine.h"

#include <gtest/gtest.h>

namespace awtest {
namespace {

using namespace qvawtest;

constexpr const char* kHomeKey = "correct horse battery";

struct MachineRoute : ::testing::Test {
    std::optional<SetupModeMachine> machine;

    void open(MachineOptions o = {}) {
        if (!SetupModeMachine::possible()) GTEST_SKIP() << "needs root for network namespaces";
        o.model = "XY-100";  // the media's model
        machine.emplace(o);
        ASSERT_TRUE(machine->ok()) << machine->why();
    }

    // The program in the computer's namespace, on its avahi-daemon.
    qvtest::RunResult run(ProgramRun& program, const std::vector<std::string>& script) {
        program.install();
        program.setWorld(homeWorldWithSetupNetwork(qv::Value::dict({{"AppearsAfter", 1.0}})));
        program.setWizardSettings(qv::Value::dict({{"WLANKeyTable", testKeyTable()}}));
        program.extraEnv = {{"DBUS_SYSTEM_BUS_ADDRESS", machine->busAddress()}, {"AVAHI_COMPAT_NOWARN", "1"}};
        return program.run({"-installer"}, script, std::chrono::seconds(150), {}, machine->clientNetns());
    }
};

TEST_F(MachineRoute, TheMachineGetsTheComputersNetworkAndTheWizardEndsOnItsSuccessWindow) {
    open();
    if (IsSkipped() || HasFatalFailure()) return;
    ProgramRun program("automatic", "Cusor", "PRT");
    const auto result = run(
        program, {"row:0", "next", "await:WA300", "row:0", "next", "await:WA420", "await:WA600_LCD", "row:0", "next"});
    ASSERT_TRUE(result.started) << result.error;
    ASSERT_FALSE(result.timedOut) << result.err << result.out;
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const auto shown = shownWindows(result.out);
    EXPECT_EQ(shown, (std::vector<std::string>{"SW_USB", "WA300", "WA420", "WA500", "WA600_LCD"})) << result.err;
    program.expectPictures(shown);

    // The computer's current network name (not the 2.4 GHz name the window
    // showed) and its key, scrambled by the table, in the fixed order.
    const auto sets = machine->sets();
    EXPECT_EQ(qvawtest::wrongWithSettingSets(sets, "Home-5G", kHomeKey), "") << ::testing::PrintToString(sets);

    // Onto the setup network and back home.
    const auto journal = program.journal();
    const auto after = qvawtest::journalFromSetupJoin(journal, kTestSetupName);
    ASSERT_FALSE(after.empty()) << ::testing::PrintToString(journal);
    EXPECT_NE(std::find(after.begin(), after.end(), std::string("on wlan0 ") + kTestSetupName), after.end());
    EXPECT_NE(std::find(after.begin(), after.end(), "leave wlan0"), after.end());
    EXPECT_EQ(qvawtest::journalLastOn(journal), "on wlan0 Home-5G") << ::testing::PrintToString(journal);
    for (const auto& line : journal) {
        EXPECT_EQ(line.find(kHomeKey), std::string::npos) << line;
        EXPECT_EQ(line.find(kTestSetupKey), std::string::npos) << line;
    }
    EXPECT_FALSE(fs::exists(program.settingsFile()));
}

// The machine never says it is in setup mode (its active interface is 1):
// the computer stays on the setup network while the wizard waits for it.
// The window is closed then; the computer is back home before the process
// ends, and the machine got nothing.
TEST_F(MachineRoute, ClosingWhileOnTheSetupNetworkBringsTheComputerHomeFirst) {
    MachineOptions o;
    o.activeInterface = 1;
    open(o);
    if (IsSkipped() || HasFatalFailure()) return;
    ProgramRun program("automatic-exit", "Cusor", "PRT");
    const auto started = std::chrono::steady_clock::now();
    const auto result =
        run(program, {"row:0", "next", "await:WA300", "row:0", "next", "await:WA500", "wait:3", "close"});
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(result.started) << result.error;
    ASSERT_FALSE(result.timedOut) << result.err << result.out;
    EXPECT_EQ(result.exitStatus, 2) << result.err;
    EXPECT_EQ(shownWindows(result.out), (std::vector<std::string>{"SW_USB", "WA300", "WA420", "WA500"})) << result.err;
    // Far inside the setting's 240 s wait for the machine.
    EXPECT_LT(took, std::chrono::seconds(60));

    const auto journal = program.journal();
    const auto after = qvawtest::journalFromSetupJoin(journal, kTestSetupName);
    ASSERT_FALSE(after.empty()) << ::testing::PrintToString(journal);
    EXPECT_NE(std::find(after.begin(), after.end(), std::string("on wlan0 ") + kTestSetupName), after.end())
        << ::testing::PrintToString(journal);
    EXPECT_EQ(qvawtest::journalLastOn(journal), "on wlan0 Home-5G") << ::testing::PrintToString(journal);
    EXPECT_TRUE(machine->sets().empty());
    EXPECT_FALSE(fs::exists(program.settingsFile()));
}

}  // namespace
}  // namespace awtest
