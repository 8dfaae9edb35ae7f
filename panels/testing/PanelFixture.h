// What both panels' logic and widget tests share: a print-dialog host over a
// PPD fixture that records what a panel asks of it, and a fixture with the
// test's own folder (the user's configuration folder in it) and that PPD.
#pragma once

#include "qv/printdialog/PDE.h"
#include "qvtest/PpdBuilder.h"
#include "qvtest/TempDir.h"

#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace pdetest {

namespace fs = std::filesystem;
inline const std::string PS = "com.ZLT.print.PrintSettings.";

class FakeHost : public qv::pde::PDEPluginCallback {
public:
    explicit FakeHost(ppd_file_t* ppd) : ppd_(ppd) {}
    bool respondsTo(qv::pde::HostOperation op) const noexcept override {
        if (op == qv::pde::HostOperation::WillChangePPDOptionKeyValue) return offersMarking;
        if (op == qv::pde::HostOperation::PrintSettings) return offersSettings;
        if (op == qv::pde::HostOperation::PanelViewDidResize) return offersResize;
        return true;
    }
    ppd_file_t* ppdFile() noexcept override { return ppd_; }
    qv::pde::PrintSettings* printSettings() noexcept override { return offersSettings ? &settings : nullptr; }
    const qv::pde::PageFormat* pageFormat() noexcept override { return format ? &*format : nullptr; }
    // Marks like the dialog does; keys in `refuse` are refused.
    bool willChangePPDOptionKeyValue(const std::string& key, const std::string& choice) noexcept override {
        asked.emplace_back(key, choice);
        if (refuse.count(key)) return false;
        ppd_option_t* option = ppdFindOption(ppd_, key.c_str());
        if (option == nullptr) return true;
        if (ppdFindChoice(option, choice.c_str()) == nullptr) return false;
        ppdMarkOption(ppd_, key.c_str(), choice.c_str());
        return true;
    }
    void panelViewDidResize() noexcept override { ++resizes; }

    std::string marked(const std::string& key) const {
        ppd_choice_t* c = ppdFindMarkedChoice(ppd_, key.c_str());
        return c != nullptr ? c->choice : "<none>";
    }
    std::string str(const std::string& key) const {
        const qv::Value* v = settings.value(PS + key);
        return v != nullptr ? v->asString("<not a string>") : "<none>";
    }
    int askedFor(const std::string& key, const std::string& choice) const {
        int n = 0;
        for (const auto& [k, c] : asked) n += k == key && c == choice;
        return n;
    }

    bool offersMarking = true, offersSettings = true, offersResize = true;
    std::optional<qv::pde::PageFormat> format;
    std::set<std::string> refuse;
    std::vector<std::pair<std::string, std::string>> asked;
    qv::pde::PrintSettings settings;
    int resizes = 0;

private:
    ppd_file_t* ppd_;
};

// A bundle folder with an information dictionary (the body of its dict) and
// one strings file for each localization.
inline std::shared_ptr<const qv::Bundle> WriteBundle(const fs::path& at, const std::string& info,
                                                     const std::map<std::string, std::string>& strings) {
    fs::create_directories(at / "Contents/Resources");
    std::ofstream(at / "Contents/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" << info << "</dict></plist>\n";
    for (const auto& [localization, text] : strings) {
        fs::create_directories(at / "Contents/Resources" / (localization + ".lproj"));
        std::ofstream(at / "Contents/Resources" / (localization + ".lproj") / "Localizable.strings") << text;
    }
    return qv::Bundle::open(at);
}

// A fresh folder for each SetUp (a table's cases run TearDown and SetUp
// between them), with XDG_CONFIG_HOME in it, and the queue's PPD with a host
// over it.
class PanelTest : public testing::Test {
protected:
    void SetUp() override {
        folder_.emplace();
        dir_ = folder_->path();
        ASSERT_FALSE(dir_.empty()) << "no temporary folder";
        fs::create_directories(dir_ / "config");
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    }
    // The panel, which holds the host, goes first.
    void TearDown() override {
        host_.reset();
        if (ppd_ != nullptr) ppdClose(ppd_);
        ppd_ = nullptr;
        folder_.reset();
    }

    // Writes `queue` as the test's PPD, opens it and puts a new host over
    // it: false when the PPD could not be opened.
    bool OpenPpd(const qvtest::PpdBuilder& queue) {
        EXPECT_TRUE(queue.writeTo((dir_ / "q.ppd").string()));
        ppd_ = ppdOpenFile((dir_ / "q.ppd").c_str());
        EXPECT_NE(ppd_, nullptr) << queue.text();
        host_ = std::make_shared<FakeHost>(ppd_);
        return ppd_ != nullptr;
    }

    fs::path dir_;
    ppd_file_t* ppd_ = nullptr;
    std::shared_ptr<FakeHost> host_;

private:
    std::optional<qvtest::TempDir> folder_;
};

}  // namespace pdetest
