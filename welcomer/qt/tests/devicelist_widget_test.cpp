// Both device list pages as a user sees them: inside a window of the
// launcher's size with its four buttons, offscreen, checked for clipped,
// overlapping and empty controls, with a picture of each.

#include "qv/welcomer/ChooseDeviceView.h"
#include "qv/welcomer/ChooseDeviceWidget.h"

#include "qv/NotificationCenter.h"
#include "qv/bonjour/Bonjour.h"
#include "qv/discovery/QVDevice.h"
#include "qv/media/CommonMessage.h"
#include "qvtest/InstallerMedia.h"
#include "qvtest/QtTestApp.h"
#include "qvtest/WindowCheck.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

QV_QT_TEST_APP();

namespace {

using qv::Value;
using qv::welcomer::ChooseDevicePorts;
using qv::welcomer::ChooseDeviceView;
using qv::welcomer::ChooseDeviceWidget;
namespace key = qv::device_key;

// The launcher's window: the page area above the Custom, Cancel, Back and
// Next buttons, at the size the launcher opens with.
constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 480;

Value record(const std::string& name, const std::string& address) {
    return Value::dict({{key::kDisplayName, name},
                        {key::kBonjourServiceType, Value::array({"_pdl-datastream._tcp."})},
                        {key::kUsbMFG, "Quorvel"},
                        {key::kUsbMDL, "QX 100"},
                        {key::kLocation, ""},
                        {key::kIsUSB, false},
                        {key::kIsNetwork, true},
                        {key::kDeviceURI, "dnssd://" + name + "._pdl-datastream._tcp.local./?bidi"},
                        {key::kIPAddressList, Value::array({address})},
                        {qv::welcomer::kDeviceModelName, "Quorvel QX 100"}});
}

class DeviceListWindow : public ::testing::Test {
protected:
    void make(bool wireless) {
        // The media's English texts, as the launcher finds them next to it.
        for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
                 {"INST_TXT_DEVLIST", "Choose your machine from the list of machines found on the network."},
                 {"INST_TXT_DEVICE", "Device"},
                 {"INST_TXT_CONNECTION", "Connection"},
                 {"INST_TXT_IPADDRESS", "IP Address"},
                 {"INST_TXT_CONNECTION_NETWORK", "Network"},
                 {"INST_TXT_REFRESH", "Refresh"},
                 {"INST_WAIT", "Please wait..."}})
            media_.setMessage("en", k, v);
        media_.write();
        app_.emplace(media_.launcherPath());
        qv::CommonMessage::setPathForm(qv::MediaPathForm::MediaRoot);
        defaults_ = std::make_unique<qv::UserDefaults>("qv-devicelist-widget-" + std::to_string(::getpid()));
        defaults_->set(qv::welcomer::kIsFirstFlagDefault, wireless);
        defaults_->set(qv::welcomer::kIsFromWifiDefault, wireless);
        ChooseDevicePorts ports;
        ports.mainLoop = &loop_;
        ports.defaults = defaults_.get();
        ports.browsingType = [] { return std::string(); };
        ports.wirelessWizardName = [] { return std::string("Airwizard"); };
        ports.activeIF = [](const std::string&, QVSNMPCommunityKind) { return qv::welcomer::ActiveIFAnswer{}; };
        page_ = std::make_unique<ChooseDeviceView>(ports);
        page_->awakeFromNib();
        page_->setSearchModelList(Value::array({"Quorvel QX 100"}));

        window_ = std::make_unique<QWidget>();
        window_->setWindowTitle("Welcomer");
        window_->resize(kWindowWidth, kWindowHeight);
        auto* layout = new QVBoxLayout(window_.get());
        widget_ = new ChooseDeviceWidget(*page_, window_.get());
        layout->addWidget(widget_, 1);
        auto* buttons = new QHBoxLayout;
        for (const char* title : {"Custom", "Cancel"}) buttons->addWidget(new QPushButton(title, window_.get()));
        buttons->addStretch(1);
        for (const char* title : {"Back", "Next"}) buttons->addWidget(new QPushButton(title, window_.get()));
        layout->addLayout(buttons);
        window_->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        window_.reset();
        page_.reset();
        app_.reset();
        qv::CommonMessage::setPathForm(qv::MediaPathForm::MacPkg);
    }
    void addRows() {
        page_->addQVDevice(record("Office Laser 3rd Floor (Room 312, next to the kitchen)", "10.78.0.11"));
        page_->addQVDevice(record("<b>Reception</b>", "10.78.0.12"));
        page_->addQVDevice(record("Accounts", "fe80::a00:27ff:fe4e:66a1%eth0"));
    }
    QTableWidget* table() { return widget_->findChild<QTableWidget*>("deviceListView"); }
    QToolButton* popup() { return widget_->findChild<QToolButton*>("deviceListPopupButton"); }

    qvtest::InstallerMedia media_;
    std::optional<qvtest::ScopedMainBundle> app_;
    qv::PollRunLoop loop_;
    qv::bonjour::CurrentRunLoopScope current_{loop_};
    std::unique_ptr<qv::UserDefaults> defaults_;
    std::unique_ptr<ChooseDeviceView> page_;
    std::unique_ptr<QWidget> window_;
    ChooseDeviceWidget* widget_ = nullptr;
};

TEST_F(DeviceListWindow, TheWiredPageShowsItsRowsSortedAndWhole) {
    make(false);
    addRows();
    QApplication::processEvents();
    ASSERT_EQ(table()->rowCount(), 3);
    EXPECT_EQ(table()->item(0, 0)->text(), "<b>Reception</b>");
    EXPECT_EQ(table()->item(1, 0)->text(), "Accounts");
    EXPECT_EQ(table()->item(1, 1)->text(), "Network");
    EXPECT_EQ(table()->item(1, 2)->text(), "fe80::a00:27ff:fe4e:66a1%eth0");
    EXPECT_EQ(table()->horizontalHeaderItem(2)->text(), "IP Address");
    EXPECT_FALSE(table()->item(0, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(table()->horizontalHeader()->sectionsMovable());
    // The first row arrived first and stays selected.
    ASSERT_EQ(table()->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(page_->choosedDevice().getString(qv::welcomer::kRowDevice),
              "Office Laser 3rd Floor (Room 312, next to the kitchen)");
    ASSERT_EQ(popup()->menu()->actions().size(), 1);
    EXPECT_EQ(popup()->menu()->actions()[0]->text(), "Refresh");
    EXPECT_EQ(qvtest::WindowProblems(widget_), std::vector<std::string>{});
    EXPECT_FALSE(qvtest::SaveWindowShot(widget_, "devicelist-wired", QV_WELCOMER_SHOTS).empty());
}

TEST_F(DeviceListWindow, TheWirelessPageOffersTheWizardAndShowsItsWait) {
    make(true);
    addRows();
    page_->progressON(true);
    page_->deviceListPopupButtonEnable(false);
    QApplication::processEvents();
    ASSERT_EQ(popup()->menu()->actions().size(), 2);
    EXPECT_EQ(popup()->menu()->actions()[0]->text(), "Airwizard...");
    EXPECT_FALSE(popup()->isEnabled());
    EXPECT_TRUE(widget_->findChild<QWidget*>("progress")->isVisible());
    EXPECT_EQ(qvtest::WindowProblems(widget_), std::vector<std::string>{});
    EXPECT_FALSE(qvtest::SaveWindowShot(widget_, "devicelist-wireless-waiting", QV_WELCOMER_SHOTS).empty());

    page_->progressON(false);
    page_->deviceListPopupButtonEnable(true);
    QApplication::processEvents();
    EXPECT_FALSE(widget_->findChild<QWidget*>("progress")->isVisible());
    EXPECT_EQ(qvtest::WindowProblems(widget_), std::vector<std::string>{});
    EXPECT_FALSE(qvtest::SaveWindowShot(widget_, "devicelist-wireless", QV_WELCOMER_SHOTS).empty());

    // The menu's wizard item reaches the launcher as its notice.
    std::vector<std::string> posted;
    auto token = qv::NotificationCenter::defaultCenter().addObserver(
        qv::welcomer::kLaunchWLANToolNotification, [&](const qv::Notification& n) { posted.push_back(n.name); });
    popup()->menu()->actions()[0]->trigger();
    QApplication::processEvents();
    qv::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(posted.size(), 1u);
}

TEST_F(DeviceListWindow, ClicksSelectRowsAndRefreshEmptiesTheTable) {
    make(false);
    addRows();
    std::vector<std::string> posted;
    auto token = qv::NotificationCenter::defaultCenter().addObserver("", [&](const qv::Notification& n) {
        if (n.name.rfind("notification", 0) == 0) posted.push_back(n.name);
    });
    table()->selectRow(1);
    QApplication::processEvents();
    EXPECT_EQ(page_->choosedDevice().getString(qv::welcomer::kRowDevice), "Accounts");
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back(), qv::welcomer::kNextButtonEnableNotification);

    popup()->menu()->actions()[0]->trigger();
    QApplication::processEvents();
    qv::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(table()->rowCount(), 0);
    EXPECT_EQ(posted.back(), qv::welcomer::kDeviceWaitNotification);
    EXPECT_EQ(qvtest::WindowProblems(widget_), std::vector<std::string>{});
    EXPECT_FALSE(qvtest::SaveWindowShot(widget_, "devicelist-wired-empty", QV_WELCOMER_SHOTS).empty());
}

}  // namespace
