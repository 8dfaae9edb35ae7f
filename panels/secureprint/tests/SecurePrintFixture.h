// What the secure print panel's logic tests share: a host over a PPD fixture,
// fake controls and recorded alerts.
#pragma once

#include "PanelFixture.h"
#include "QVSecurePrint.h"
#include "Utf16.h"

namespace sptest {

namespace fs = std::filesystem;
using namespace qv::secureprint;
using pdetest::PS;

using pdetest::FakeHost;

struct FakeCheck : CheckBoxControl {
    void setTitle(const std::string& t) override { title = t; }
    bool isOn() const override { return on; }
    void setOn(bool o) override { on = o; }
    void setEnabled(bool e) override { enabled = e; }
    std::string title;
    bool on = false, enabled = true;
};
struct FakeText : TextControl {
    std::string text() const override { return value; }
    void setText(const std::string& t) override { value = t; }
    void setEnabled(bool e) override { enabled = e; }
    std::string value;
    bool enabled = true;
};
struct FakeLabel : LabelControl {
    void setText(const std::string& t) override { text = t; }
    void setEnabled(bool e) override { enabled = e; }
    std::string text;
    bool enabled = true;
};

struct RecordedAlerts : Alerts {
    void cautionAlert(const std::string& m, const std::string& i) override { cautions.emplace_back(m, i); }
    bool suppressibleAlert(const std::string& m, const std::string& i) override {
        suppressible.emplace_back(m, i);
        return tickSuppress;
    }
    std::vector<std::pair<std::string, std::string>> cautions, suppressible;
    bool tickSuppress = false;
};

// Attributes of the queue's PPD; nullopt leaves one out.
struct Queue {
    std::optional<std::string> secureCode = "Latin1";
    std::optional<std::string> userLen = "8", jobLen = "12";
    std::optional<std::string> icon;
    std::optional<int> modelNumber = 9;
};

class SecurePanel : public pdetest::PanelTest {
protected:
    void TearDown() override {
        panel_.reset();
        PanelTest::TearDown();
    }

    // The panel over a queue, its view loaded unless told otherwise.
    QVSecurePrint& Make(const Queue& q = {}, bool withView = true, std::shared_ptr<const qv::Bundle> bundle = {}) {
        qvtest::PpdBuilder b;
        b.pageSize("A4", 595, 842).modelNumber(q.modelNumber).iconPath(q.icon);
        if (q.secureCode) b.attribute("QVSecureCode", *q.secureCode);
        if (q.userLen) b.attribute("QVUserNameLen", *q.userLen);
        if (q.jobLen) b.attribute("QVJobNameLen", *q.jobLen);
        OpenPpd(b);
        host_->settings.setJobName("Report");
        panel_ = QVSecurePrint::initWithCallback(host_, std::move(bundle),
                                                 Services{[this] { return login_; }, &alerts_, nullptr});
        EXPECT_TRUE(panel_);
        if (withView) AttachView();
        return *panel_;
    }
    void AttachView() { panel_->setControls({&check_, &userLabel_, &user_, &jobLabel_, &job_, &pinLabel_, &pin_}); }

    // Typing into a field: the field takes the text, then the panel hears of it.
    void Type(Field field, const std::string& text) {
        FakeText& f = field == Field::UserName ? user_ : field == Field::JobName ? job_ : pin_;
        f.value = text;
        panel_->controlTextDidChange(field);
    }
    void Click(bool on) {
        check_.on = on;
        panel_->secureChanged();
    }
    void Store(const std::string& key, const std::string& value) { host_->settings.setValue(PS + key, value); }

    std::unique_ptr<QVSecurePrint> panel_;
    std::string login_ = "alice";
    RecordedAlerts alerts_;
    FakeCheck check_;
    FakeLabel userLabel_, jobLabel_, pinLabel_;
    FakeText user_, job_, pin_;
};

// A bundle folder with an information dictionary and English strings.
inline std::shared_ptr<const qv::Bundle> MakeBundle(const fs::path& at, const std::string& info,
                                                    const std::string& strings) {
    return pdetest::WriteBundle(at, info, {{"en", strings}});
}

inline std::string U8(const std::u16string& s) { return toUtf8(s); }

}  // namespace sptest
