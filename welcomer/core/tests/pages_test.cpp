// The launcher's pages against fake views: rows, texts, pictures, the
// user's choices and the records they give.

#include "qv/welcomer/ConnectionDeviceView.h"
#include "qv/welcomer/ConnectionTypeView.h"
#include "qv/welcomer/LogAgreementView.h"
#include "qv/welcomer/ModelListView.h"

#include "LauncherTestSupport.h"

#include <map>

namespace fs = std::filesystem;
using qv::Value;
using namespace qv::welcomer;

namespace {

struct FakeModelList : ModelListViewPort {
    void setTitle(const std::string& t) override { title = t; }
    void setDescription(const std::string& t) override { description = t; }
    void setRows(const std::vector<std::string>& m) override { rows = m; }
    void selectRow(std::optional<std::size_t> r) override { selected = r; }
    std::string title, description;
    std::vector<std::string> rows;
    std::optional<std::size_t> selected;
};

struct FakeConnectionType : ConnectionTypeViewPort {
    void setTitle(const std::string& t) override { title = t; }
    void setDescription(const std::string& t) override { description = t; }
    void setRows(const std::vector<ConnectionRow>& r, const ConnectionLayout& l) override {
        rows = r;
        layout = l;
    }
    void selectRow(std::size_t r) override { selected = r; }
    std::string title, description;
    std::vector<ConnectionRow> rows;
    ConnectionLayout layout;
    std::optional<std::size_t> selected;
};

struct FakeConnectionDevice : ConnectionDeviceViewPort {
    void setTitle(const std::string& t) override { title = t; }
    void setDescription(const std::string& t) override { description = t; }
    void setPicture(const std::string& p) override { picture = p; }
    std::string title, description, picture;
};

struct FakeAgreement : LogAgreementViewPort {
    void setTitle(const std::string& t) override { title = t; }
    void setDescription(const std::string& t) override { description = t; }
    void setAgreementText(const std::string& t) override { text = t; }
    void setCheckBox(const std::string& t, bool on) override {
        boxTitle = t;
        boxOn = on;
    }
    std::string title, description, text, boxTitle;
    bool boxOn = false;
};

class PagesTest : public LauncherMediaTest {};

// ---- model list

TEST_F(PagesTest, ModelListRowsAndChoice) {
    media.addModel("KX-420W").addModel("KX-410").addModel("AB-1");
    media.setMessage("en", "INST_TXT_MODEL", "Choose your model");
    writeMedia();
    FakeModelList view;
    ModelListView page(view);
    page.awakeFromNib();
    EXPECT_EQ(view.title, "Choose your model");
    EXPECT_EQ(view.description, "INST_TXT_MODEL_DESC");  // the key is its own default
    EXPECT_EQ(view.rows, (std::vector<std::string>{"AB-1", "KX-410", "KX-420W"}));
    EXPECT_EQ(page.rows()[1], Value::dict({{"model", "KX-410"}}));
    EXPECT_EQ(view.selected, 0u);
    EXPECT_EQ(page.choosedModelName(), "AB-1");

    page.rowSelected(2);
    EXPECT_EQ(page.choosedModelName(), "KX-420W");
    // Back from the connection page selects the chosen model again.
    EXPECT_TRUE(page.setChoosedModel("KX-410"));
    EXPECT_EQ(view.selected, 1u);
    EXPECT_EQ(page.choosedModelName(), "KX-410");
    EXPECT_FALSE(page.setChoosedModel("KX-999"));
    EXPECT_EQ(page.choosedModelName(), "KX-410");

    page.rowSelected(std::nullopt);
    EXPECT_EQ(page.choosedModelName(), std::nullopt);
    page.rowSelected(7);  // past the end: no selection
    EXPECT_EQ(page.choosedModelName(), std::nullopt);
}

TEST_F(PagesTest, ModelListSortsAsTheTableCompares) {
    // "contained models" is sorted without regard to case; the table's own
    // sort compares texts as they are.
    media.addModel("b-2").addModel("A-1").addModel("C-3");
    writeMedia();
    FakeModelList view;
    ModelListView page(view);
    page.awakeFromNib();
    EXPECT_EQ(view.rows, (std::vector<std::string>{"A-1", "C-3", "b-2"}));
}

TEST_F(PagesTest, ModelListWithoutModels) {
    writeMedia();
    FakeModelList view;
    ModelListView page(view);
    page.awakeFromNib();
    EXPECT_TRUE(view.rows.empty());
    EXPECT_EQ(view.selected, std::nullopt);
    EXPECT_EQ(page.choosedModelName(), std::nullopt);
}

// ---- connection type

using C = Connection;

TEST(ConnectionRows, ByInterfaceCode) {
    const std::vector<C> wlub{C::WirelessLAN, C::WiredLAN, C::USB, C::Bluetooth};
    const std::vector<C> wlu{C::WirelessLAN, C::WiredLAN, C::USB};
    const std::vector<C> blu{C::Bluetooth, C::WiredLAN, C::USB};
    const std::vector<C> lu{C::WiredLAN, C::USB};
    const std::vector<C> wu{C::WirelessLAN, C::USB};
    const std::map<int, std::vector<C>> expected{
        {0, wu},   {1, wlub},
        {2, wlu},  {3, blu},
        {4, lu},   {5, {C::WirelessLAN, C::USB, C::Bluetooth}},
        {6, wu},   {7, {C::Bluetooth, C::USB}},
        {8, wu},   {9, wlub},
        {10, wlu}, {11, blu},
        {12, lu},  {13, {C::WirelessLAN, C::Bluetooth}},
        {14, wu},  {15, wu},
        {16, wu},  {-1, wu},
        {99, wu},
    };
    for (const auto& [code, rows] : expected) {
        SCOPED_TRACE(code);
        EXPECT_EQ(ConnectionTypeView::connectionsForInterfaceCode(code), rows);
    }
}

TEST(ConnectionRows, LayoutByRowCount) {
    struct Case {
        std::size_t rows;
        int cellHeight, pictureWidth, pictureHeight;
    };
    for (const Case& c : {Case{2, 111, 176, 80}, Case{3, 78, 143, 65}, Case{4, 52, 126, 44}}) {
        ConnectionLayout l = ConnectionTypeView::layoutForRowCount(c.rows);
        EXPECT_EQ(l.cellWidth, 400);
        EXPECT_EQ(l.cellHeight, c.cellHeight);
        EXPECT_EQ(l.pictureWidth, c.pictureWidth);
        EXPECT_EQ(l.pictureHeight, c.pictureHeight);
    }
}

TEST_F(PagesTest, ConnectionPageRowsTextsAndPictures) {
    media.setMessage("en", "INST_TXT_BLUETOOTH", "Bluetooth connection");
    media.setMessage("en", "INST_TXT_CONNECTIONTYPE", "How is the machine connected?");
    writeMedia();
    FakeConnectionType view;
    ConnectionTypeView page(view);
    page.awakeFromNib();
    EXPECT_EQ(view.title, "How is the machine connected?");
    EXPECT_EQ(view.description, "INST_TXT_CONNECTIONTYPE_DESC");

    // Code 3: USB, wired LAN and Bluetooth.
    page.setConnectionType(3);
    ASSERT_EQ(view.rows.size(), 3u);
    EXPECT_EQ(view.rows[0].text, "Bluetooth connection");
    EXPECT_EQ(view.rows[1].text, "INST_TXT_ETHERNET");
    EXPECT_EQ(view.rows[0].picture, root() + "/MacResources/Images/bluetooth.png");
    EXPECT_EQ(view.rows[1].picture, root() + "/MacResources/Images/wiredLan.png");
    EXPECT_EQ(view.rows[2].picture, root() + "/MacResources/Images/usb.png");
    EXPECT_EQ(view.layout.cellHeight, 78);
    EXPECT_EQ(view.selected, 0u);
    EXPECT_EQ(page.chooseDeviceType(), 3);

    // Code 14, wireless LAN only: wireless LAN and USB.
    page.setConnectionType(14);
    ASSERT_EQ(view.rows.size(), 2u);
    EXPECT_EQ(view.rows[0].picture, root() + "/MacResources/Images/wirelessLan.png");
    EXPECT_EQ(page.chooseDeviceType(), 0);
    EXPECT_EQ(view.layout.pictureWidth, 176);
}

TEST_F(PagesTest, ConnectionChoiceAndItsUsageEvent) {
    writeMedia();
    FakeConnectionType view;
    ConnectionTypeView page(view);
    page.awakeFromNib();
    page.setConnectionType(1);  // wireless, wired, USB, Bluetooth
    struct Case {
        int row;
        int type;
        const char* event;
    };
    for (const Case& c : {Case{0, 0, "WiFi"}, Case{1, 1, "LAN"}, Case{2, 2, "USB"}, Case{3, 3, "Bluetooth"}}) {
        SCOPED_TRACE(c.row);
        page.rowChosen(static_cast<std::size_t>(c.row));
        EXPECT_EQ(view.selected, static_cast<std::size_t>(c.row));
        EXPECT_EQ(page.chooseDeviceType(), c.type);
        EXPECT_EQ(page.connectionLogEvent(), Value::dict({{"Installer.WelcomerMac.Interface", c.event}}));
    }
    // Cells outside the one column are not chosen.
    page.setChooseButton(1, 0);
    page.setChooseButton(4, 0);
    page.setChooseButton(0, 1);
    page.setChooseButton(-1, 0);
    EXPECT_EQ(page.chooseDeviceType(), 1);
    page.sendLog();  // accepted and not recorded
}

TEST_F(PagesTest, ConnectionBackSelectsTheSecondRow) {
    writeMedia();
    FakeConnectionType view;
    ConnectionTypeView page(view);
    page.awakeFromNib();
    // Two rows (code 4): the second is USB; with three or four it is wired LAN.
    page.setConnectionType(4);
    page.setChooseButton(1, 0);
    EXPECT_EQ(page.chooseDeviceType(), 2);
    page.setConnectionType(2);
    page.setChooseButton(1, 0);
    EXPECT_EQ(page.chooseDeviceType(), 1);
}

// ---- connection picture

TEST_F(PagesTest, ConnectionPictureByModelType) {
    struct Case {
        const char* type;  // "": the model has no "Type"
        const char* key;
        const char* picture;
    };
    const char* laser = "INST_TXT_CONNECTIONTYPE_DEVICE_DESC_LAN_LASER";
    const Case cases[] = {
        {"FB_INK", "INST_TXT_CONNECTIONTYPE_DEVICE_DESC_LAN_INK", "connectionLAN.png"},
        {"PRT_SINK", laser, "connectionLAN_kestrin.png"},
        {"SCANNER", laser, "connectionLAN_Scan.png"},
        {"PRT", laser, "connectionLAN_PRT.png"},
        {"LPRT", laser, "connectionLAN_KMX.png"},
        {"prt", laser, "connectionLAN_KMX.png"},
        {"", laser, "connectionLAN_KMX.png"},
    };
    media.setMessage("en", "INST_TXT_CONNECTIONTYPE_DEVICE_DESC_LAN_INK", "Plug the LAN cable in.");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        qvtest::ModelSpec spec;
        spec.type = c.type;
        media.cdInfo().set("ContainedModel", Value::dict());
        media.addModel("M-1", spec);
        writeMedia();
        FakeConnectionDevice view;
        ConnectionDeviceView page(view);
        page.awakeFromNib();
        EXPECT_EQ(view.title, "INST_TXT_CONNECTIONTYPE");
        EXPECT_EQ(view.description, std::string(c.key) == laser ? std::string(laser) : "Plug the LAN cable in.");
        EXPECT_EQ(view.picture, root() + "/MacResources/Images/" + c.picture);
    }
}

TEST_F(PagesTest, ConnectionPictureWithoutModels) {
    writeMedia();
    media.removeItem(qvtest::media::kCDInfo);
    FakeConnectionDevice view;
    ConnectionDeviceView page(view);
    page.awakeFromNib();
    EXPECT_EQ(view.picture, page.imageFilePath("connectionLAN_KMX.png"));
    EXPECT_EQ(page.commonImagesFolderPath(), root() + "/MacResources/Images");
}

// ---- usage agreement

class AgreementTest : public PagesTest {
protected:
    fs::path file = library.path() / "agreement.plist";
    LogAgreementView::AgreementURL url = [this] { return std::optional<fs::path>(file); };
    bool stored() {
        auto v = Value::readPlistFile(file);
        EXPECT_TRUE(v);
        return v && (*v)["WelcomerMac"].asBool();
    }
};

TEST_F(AgreementTest, RecordWrittenWhenShownAndOnEveryClick) {
    writeMedia();
    FakeAgreement view;
    LogAgreementView page(view, url);
    page.awakeFromNib();
    EXPECT_TRUE(view.boxOn);
    EXPECT_EQ(view.boxTitle, "USAGEINFORMATION_BUTTON");
    EXPECT_EQ(*Value::readPlistFile(file), Value::dict({{"WelcomerMac", true}}));

    EXPECT_TRUE(page.checkBoxButtonState(false));
    EXPECT_FALSE(stored());
    EXPECT_TRUE(page.checkBoxButtonState(true));
    EXPECT_TRUE(stored());
}

TEST_F(AgreementTest, NoFileWithoutAnAgreementURL) {
    writeMedia();
    FakeAgreement view;
    LogAgreementView page(view);  // the usage controller names no file
    page.awakeFromNib();
    EXPECT_TRUE(page.checkBoxButtonState(false));
    EXPECT_FALSE(page.checkBoxOn());
    EXPECT_TRUE(fs::is_empty(library.path()));
}

TEST_F(AgreementTest, AFailedWriteIsReported) {
    writeMedia();
    FakeAgreement view;
    file = library.path() / "missing-folder" / "agreement.plist";
    LogAgreementView page(view, url);
    page.awakeFromNib();
    EXPECT_FALSE(page.checkBoxButtonState(false));
}

TEST_F(AgreementTest, AgreementText) {
    media.setMessage("en", "AGREEMENT_SENTENCE_2", "We keep nothing.");
    media.setMessage("en", "USAGEINFORMATION_TITLE", "Usage information");
    writeMedia();
    FakeAgreement view;
    LogAgreementView page(view, url);
    page.awakeFromNib();
    EXPECT_EQ(view.title, "Usage information");
    EXPECT_EQ(view.description, "USAGEINFORMATION_DESCRIPTION");
    EXPECT_EQ(view.text,
              "Privacy Policy\n\nThis privacy policy governs your use of the Quorvel Softwre\n\n"
              "AGREEMENT_SENTENCE_1\n\nWe keep nothing.\n\nAGREEMENT_SENTENCE_3\n\nAGREEMENT_SENTENCE_4");
    EXPECT_EQ(LogAgreementView::instLogAgreementPlist(false), Value::dict({{"WelcomerMac", false}}));
}

}  // namespace
