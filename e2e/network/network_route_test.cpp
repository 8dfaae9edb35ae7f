// The network route as a user meets it: the real launcher on the installer
// media, inside a throwaway root, finds a wired machine (avahi-daemon
// publishes it from a second namespace, snmpd answers for it there), its
// installer command installs the media's driver package into the root, the
// setup wizard it hands over to shows the Add Printer page and writes the
// machine's cloud setting over SNMP, and a queue made on the installed PPD
// prints a page through the root's cupsd. Every window is saved under
// $QV_SCREENSHOT_DIR/e2e-network/.

#include "AvahiPeers.h"
#include "RouteChecks.h"
#include "SnmpPeers.h"
#include "qve2e/Launcher.h"
#include "qve2e/ThrowawayRoot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The network model of the media and what the machine says of itself.
const char* const kModel = QV_E2E_NETWORK_MODEL;
const char* const kMfg = "Quorvel";
const char* const kMdl = QV_E2E_NETWORK_MDL;
const char* const kMachineName = "Office KX";
const char* const kClientAddress = "10.85.0.1";
const char* const kMachineAddress = "10.85.0.2";

// The machine's cloud server setting.
const char* const kServerSetting = ".1.3.6.1.4.1.32473.2.4.3.32473.5.44.3.1.5.1";

bool run(const std::vector<std::string>& argv) { return qvtest::runQuietly(argv); }

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) out.push_back(l);
    return out;
}

class NetworkRoute : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why = qve2enet::whyNotHere(QV_E2E_MEDIA); !why.empty()) GTEST_SKIP() << why;
        shots_ = qve2enet::freshShotFolder("e2e-network", QV_SHOTS_FALLBACK);

        client_.emplace("qve2enc");
        machine_.emplace("qve2enm");
        ASSERT_TRUE(client_->ok() && machine_->ok());
        const std::string c = client_->name(), m = machine_->name();
        ASSERT_TRUE(run({"ip", "-n", c, "link", "add", "qvc0", "type", "veth", "peer", "name", "qvm0", "netns", m}));
        ASSERT_TRUE(run({"ip", "-n", c, "addr", "add", std::string(kClientAddress) + "/24", "dev", "qvc0"}));
        ASSERT_TRUE(run({"ip", "-n", m, "addr", "add", std::string(kMachineAddress) + "/24", "dev", "qvm0"}));
        ASSERT_TRUE(run({"ip", "-n", c, "link", "set", "qvc0", "up"}));
        ASSERT_TRUE(run({"ip", "-n", m, "link", "set", "qvm0", "up"}));

        // The machine: wired LAN, its cloud objects writable and every set
        // recorded in arrival order.
        std::ostringstream conf;
        conf << "agentAddress udp:" << kMachineAddress << ":161\n"
             << "rwcommunity bluvarex\n"
             << "sysName " << kMachineName << "\n"
             << "override .1.3.6.1.4.1.32473.2.4.4.1240.1.2.0 integer 1\n"
             << "pass_persist .1.3.6.1.4.1.32473.2.4.3 " << QV_CLOUD_PASSPERSIST << " " << setLog().string() << "\n";
        snmpd_.emplace(*machine_, conf.str());
        ASSERT_TRUE(snmpd_->ok()) << snmpd_->log();

        const std::string tag = std::to_string(::getpid());
        clientDaemon_.emplace(c, std::vector<std::string>{"qvc0"}, false, "qve2ec" + tag);
        ASSERT_TRUE(clientDaemon_->ok()) << clientDaemon_->log();
        machineDaemon_.emplace(m, std::vector<std::string>{"qvm0"}, false, "qve2em" + tag);
        ASSERT_TRUE(machineDaemon_->ok()) << machineDaemon_->log();
        publisher_.emplace(*machineDaemon_, kMachineName, "_pdl-datastream._tcp", 9100,
                           std::vector<std::string>{std::string("usb_MFG=") + kMfg, std::string("usb_MDL=") + kMdl});
        ASSERT_TRUE(publisher_->ok());

        root_ = std::make_unique<qve2e::ThrowawayRoot>(c);
        ASSERT_TRUE(root_->ok()) << root_->error();
        launcher_ = std::make_unique<qve2e::Launcher>(*root_);
        ASSERT_TRUE(launcher_->ok());
        ASSERT_TRUE(launcher_->setInstallerCommand(qve2e::Launcher::aptInstallCommand()));
    }

    void TearDown() override {
        // What the programs said, for a failure found later in CI.
        if (launcher_) {
            std::error_code ec;
            fs::create_directories(QV_E2E_LOGS, ec);
            std::ofstream(fs::path(QV_E2E_LOGS) / "network-launcher.log") << launcher_->log();
            std::ofstream(fs::path(QV_E2E_LOGS) / "network-sets.log") << qve2e::readFile(setLog());
            if (cupsd_)
                std::ofstream(fs::path(QV_E2E_LOGS) / "network-cupsd.log") << qve2e::readFile(cupsd_->errorLog());
        }
        // The programs before the root, the root before its namespace.
        launcher_.reset();
        cupsd_.reset();
        root_.reset();
        publisher_.reset();
        machineDaemon_.reset();
        clientDaemon_.reset();
        snmpd_.reset();
        machine_.reset();
        client_.reset();
    }

    fs::path setLog() const { return logs_.path() / "sets.log"; }
    // "<oid> integer <n>" per set, in arrival order.
    std::vector<std::string> sets() const { return lines(qve2e::readFile(setLog())); }

    std::string browse() const {
        return root_
            ->run({"avahi-browse", "-rpt", "_pdl-datastream._tcp"},
                  {"DBUS_SYSTEM_BUS_ADDRESS=" + clientDaemon_->busAddress()}, 20s)
            .output;
    }

    qvtest::TempDir logs_;
    fs::path shots_;
    std::optional<qvtest::NetNamespace> client_, machine_;
    std::optional<qvsnmptest::Snmpd> snmpd_;
    std::optional<qvavahitest::AvahiDaemon> clientDaemon_, machineDaemon_;
    std::optional<qvavahitest::Publisher> publisher_;
    std::unique_ptr<qve2e::ThrowawayRoot> root_;
    std::unique_ptr<qve2e::Launcher> launcher_;
    std::unique_ptr<qve2e::RootCupsd> cupsd_;
};

TEST_F(NetworkRoute, WiredMachineIsInstalledForSetUpAndPrintsAPage) {
    const std::string machineBefore = qve2enet::machinePackages();
    qve2e::LauncherRun r;
    r.media = QV_E2E_MEDIA;
    r.shots = shots_;
    r.env = {"DBUS_SYSTEM_BUS_ADDRESS=" + clientDaemon_->busAddress()};
    r.script = std::string("wait-page LogAgreementView 30\nshot welcomer-01-agreement\nclick next\n") +
               "wait-page ModelListView\nselect-model " + kModel + "\nshot welcomer-02-modellist\nclick next\n" +
               "wait-page ConnectionTypeView\nchoose-connection wired\nshot welcomer-03-connectiontype\nclick next\n" +
               "wait-page ConnectionDeviceView\nshot welcomer-04-connectionpicture\nclick next\n" +
               "wait-rows 1 60\nselect-row 0\nshot welcomer-05-devicelist\nclick next\n";
    // The wizard: Add Printer, whose Next writes the cloud setting, then on
    // to its end.
    r.wizardScript =
        "wait-page PrinterAddView 60\nclick next\n"
        "wait-page AppStoreView 60\nclick-page appStoreButton\nclick next\n"
        "wait-page SupportStepView 60\nwait-support-rows 1 60\nshot onboarder-support-rows\nclick next\n"
        "wait-page SetupCompleteView 60\nclick next\n";
    r.limit = 240s;
    const auto status = launcher_->run(r);
    ASSERT_TRUE(status.has_value()) << launcher_->log();
    EXPECT_EQ(*status, 0) << launcher_->log() << browse();

    // The installer command ran in the root, with the media's package.
    qve2enet::expectPackageInstalled(*root_, launcher_->log(), machineBefore);

    const pid_t wizard = launcher_->waitForWizard(shots_, 60s);
    ASSERT_GT(wizard, 0) << launcher_->log();
    const auto wizardStatus = launcher_->waitForWizardEnd(180s);
    ASSERT_TRUE(wizardStatus.has_value()) << "the setup wizard did not reach its end\n" << launcher_->log();
    EXPECT_EQ(*wizardStatus, 0) << launcher_->log();
    const auto pages = qve2e::Launcher::wizardPages(shots_);
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages.front(), "onboarder-page-01-PrinterAddView.png") << launcher_->log();
    EXPECT_EQ(pages.back().substr(pages.back().size() - 21), "SetupCompleteView.png") << launcher_->log();

    // The Add Printer page's Next wrote the cloud setting, once: usage
    // tracking is never agreed to in this version, so the cloud server
    // setting is turned off and the service switch left alone.
    EXPECT_EQ(sets(), std::vector<std::string>{std::string(kServerSetting) + " integer 0"}) << launcher_->log();
    // The offer page's button went to the recording xdg-open, not a browser.
    EXPECT_EQ(lines(qve2e::readFile(launcher_->openedLog())).size(), 1u) << qve2e::readFile(launcher_->openedLog());

    // A queue on the installed PPD prints a page through the installed
    // filter to a file.
    cupsd_ = std::make_unique<qve2e::RootCupsd>(*root_);
    ASSERT_TRUE(cupsd_->ok()) << cupsd_->error();
    const auto models = cupsd_->lpinfo({"-m"});
    std::string model;
    for (const auto& line : lines(models.output))
        if (line.find("QuorvelMonoLaser.ppd") != std::string::npos && line.find(' ') != std::string::npos) {
            model = line.substr(0, line.find(' '));
            break;
        }
    ASSERT_FALSE(model.empty()) << "lpinfo -m does not list the installed PPD:\n" << models.output;
    const fs::path device = cupsd_->outDir() / "page.prn";
    const auto made = cupsd_->lpadmin({"-p", "QV", "-E", "-v", "file://" + device.string(), "-m", model});
    ASSERT_TRUE(made.ok()) << made.output;
    const fs::path pdf = root_->work() / "page.pdf";
    ASSERT_TRUE(run({"ps2pdf", QV_SAMPLE_PAGE, pdf.string()}));
    std::string why;
    const auto job = cupsd_->lp("QV", pdf, {}, &why);
    ASSERT_TRUE(job.has_value()) << why;
    EXPECT_EQ(cupsd_->waitForJob(*job), "completed") << cupsd_->logOf(*job);
    EXPECT_NE(qve2e::readFile(cupsd_->errorLog()).find("Started filter " + std::string(qve2enet::kInstalledFilter)),
              std::string::npos)
        << cupsd_->logOf(*job);
    const auto decoded = root_->run({QV_STREAMDECODE, device.string()});
    EXPECT_TRUE(decoded.ok()) << decoded.output;
    EXPECT_NE(decoded.output.find("pages: 1\n"), std::string::npos) << decoded.output;
    EXPECT_NE(decoded.output.find("page 1 setup: "), std::string::npos) << decoded.output;
    EXPECT_NE(decoded.output.find("; ink,"), std::string::npos) << decoded.output;
}

}  // namespace
