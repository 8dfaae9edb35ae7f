#include "qv/printdialog/DialogHost.h"

#include "qv/NotificationCenter.h"
#include "qvtest/PpdBuilder.h"
#include "qvtest/TempDir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using qv::pde::DialogHost;
using qv::pde::JobOption;

namespace {

class DialogHostMarks : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.empty());
        std::string text = qvtest::PpdBuilder()
                               .pageSize("A4", 595, 842)
                               .pageSize("Postcard", 283, 419)
                               .pickOne("Duplex", {"None", "DuplexNoTumble"}, "None")
                               .pickOne("QVResolution", {"300dpi", "600dpi"}, "600dpi")
                               .text();
        // Two-sided printing is not offered on postcards.
        text +=
            "*UIConstraints: *Duplex DuplexNoTumble *PageSize Postcard\n"
            "*UIConstraints: *PageSize Postcard *Duplex DuplexNoTumble\n";
        std::ofstream(dir_ / "q.ppd") << text;
        std::string error;
        host_ = DialogHost::openFile(dir_ / "q.ppd", &error);
        ASSERT_TRUE(host_) << error;
    }

    std::string Marked(const char* key) {
        ppd_choice_t* c = ppdFindMarkedChoice(host_->ppdFile(), key);
        return c != nullptr ? c->choice : "";
    }

    qvtest::TempDir tmp_;
    fs::path dir_ = tmp_.path();
    std::shared_ptr<DialogHost> host_;
};

TEST_F(DialogHostMarks, MarksKnownChoicesAndRefusesOthers) {
    std::vector<std::pair<std::string, std::string>> told;
    host_->onChoiceMarked = [&](const std::string& k, const std::string& c) { told.emplace_back(k, c); };

    EXPECT_TRUE(host_->willChangePPDOptionKeyValue("QVResolution", "300dpi"));
    EXPECT_EQ(Marked("QVResolution"), "300dpi");
    EXPECT_FALSE(host_->willChangePPDOptionKeyValue("QVResolution", "1200dpi"));
    EXPECT_EQ(Marked("QVResolution"), "300dpi");
    // A key the PPD lacks is the panel's own business: accepted, not marked, not sent.
    EXPECT_TRUE(host_->willChangePPDOptionKeyValue("QVDensityCheckBox", "ON"));

    EXPECT_EQ(told, (std::vector<std::pair<std::string, std::string>>{{"QVResolution", "300dpi"}}));
    EXPECT_EQ(host_->jobOptions(), (std::vector<JobOption>{{"QVResolution", "300dpi"}}));
}

TEST_F(DialogHostMarks, AChoiceInConflictIsRefusedAndTheOldOneStays) {
    ASSERT_TRUE(host_->willChangePPDOptionKeyValue("Duplex", "DuplexNoTumble"));
    EXPECT_FALSE(host_->willChangePPDOptionKeyValue("PageSize", "Postcard"));
    EXPECT_EQ(Marked("PageSize"), "A4");
    EXPECT_EQ(host_->pageFormat()->paperName, "A4");
    EXPECT_EQ(ppdConflicts(host_->ppdFile()), 0);

    ASSERT_TRUE(host_->willChangePPDOptionKeyValue("Duplex", "None"));
    ASSERT_TRUE(host_->willChangePPDOptionKeyValue("PageSize", "Postcard"));
    EXPECT_EQ(host_->pageFormat()->paperName, "Postcard");
    EXPECT_DOUBLE_EQ(host_->pageFormat()->width, 283);
    // Marked again, a key keeps its first place and takes the last choice.
    EXPECT_EQ(host_->jobOptions(), (std::vector<JobOption>{{"Duplex", "None"}, {"PageSize", "Postcard"}}));
}

TEST_F(DialogHostMarks, ChoosingAPaperUpdatesThePageFormatAndSendsTheNotice) {
    std::vector<std::string> heard;  // the paper of the page format at each notice
    auto& center = qv::NotificationCenter::defaultCenter();
    auto token = center.addObserver(qv::pde::kPaperDidChangeNotification,
                                    [&](const qv::Notification&) { heard.push_back(host_->pageFormat()->paperName); });
    EXPECT_TRUE(host_->choosePaper("Postcard"));
    EXPECT_DOUBLE_EQ(host_->pageFormat()->length, 419);
    ASSERT_TRUE(host_->willChangePPDOptionKeyValue("PageSize", "A4"));
    ASSERT_TRUE(host_->willChangePPDOptionKeyValue("Duplex", "DuplexNoTumble"));
    EXPECT_FALSE(host_->choosePaper("Postcard"));  // in conflict: refused, not announced
    EXPECT_FALSE(host_->choosePaper("Tabloid"));
    center.removeObserver(token);
    EXPECT_EQ(heard, std::vector<std::string>{"Postcard"});
    EXPECT_EQ(host_->pageFormat()->paperName, "A4");
}

TEST_F(DialogHostMarks, JobOptionsCarryMarksThenPrintSettings) {
    host_->printSettings()->setValue("com.ZLT.print.PrintSettings.secureprint", "ON");
    host_->printSettings()->setValue("com.ZLT.print.PrintSettings.username", qv::Value::array({97}));
    ASSERT_TRUE(host_->willChangePPDOptionKeyValue("QVResolution", "300dpi"));
    EXPECT_EQ(host_->jobOptions(), (std::vector<JobOption>{{"QVResolution", "300dpi"},
                                                           {"com.ZLT.print.PrintSettings.secureprint", "ON"},
                                                           {"com.ZLT.print.PrintSettings.username..a.0..n.", "97"}}));
}

TEST(DialogHostOpen, AnUnreadablePpdIsReported) {
    std::string error;
    EXPECT_FALSE(DialogHost::openFile("/nonexistent/q.ppd", &error));
    EXPECT_NE(error.find("/nonexistent/q.ppd"), std::string::npos) << error;
}

}  // namespace
