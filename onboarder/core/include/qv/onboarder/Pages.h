#pragma once
// The wizard's offer and closing pages as the flow holds them: each one's
// texts, what its own buttons do and its usage event. A page is made afresh
// each time it is shown and goes when the next one replaces it.

#include "qv/NotificationCenter.h"
#include "qv/RunLoop.h"
#include "qv/Value.h"
#include "qv/onboarder/Ports.h"

#include <optional>
#include <string>
#include <string_view>

namespace qv::onboarder {

// What every page may reach.
struct PageContext {
    OnboarderView& view;
    OnboarderSystem& system;
    RunLoop& loop;
    NotificationCenter& center;
};

class OnboarderPage {
public:
    explicit OnboarderPage(PageContext context) : ctx_(context) {}
    virtual ~OnboarderPage() = default;
    OnboarderPage(const OnboarderPage&) = delete;
    OnboarderPage& operator=(const OnboarderPage&) = delete;

    virtual Page page() const = 0;
    // The texts the page sets when it is loaded.
    virtual PageContent content() = 0;
    // The page's own button `index`, from 0.
    virtual void buttonClicked(int index) { (void)index; }
    // The page's usage event; nothing for most.
    virtual void sendLog() {}

protected:
    std::string T(std::string_view key, std::string_view fallback) { return ctx_.system.text(key, fallback); }
    void usageEvent(const char* key) { ctx_.system.usageEvent(Value::dict({{key, "Yes"}})); }
    PageContext ctx_;
};

// Buttons for the system's printer settings and the maker's scanner selector.
class CustomSetupView final : public OnboarderPage {
public:
    using OnboarderPage::OnboarderPage;
    Page page() const override { return Page::CustomSetupView; }
    PageContent content() override;
    void buttonClicked(int index) override;
    void printSetupButtonAction();
    void scanSetupAction();
};

// The disc-label application's download page.
class DiscTaggerView final : public OnboarderPage {
public:
    using OnboarderPage::OnboarderPage;
    Page page() const override { return Page::DiscTaggerView; }
    PageContent content() override;
    void buttonClicked(int) override { launchDownload(); }
    void setURL(std::optional<std::string> url);
    void launchDownload();
    void sendLog() override;
    const std::optional<std::string>& downloadURL() const { return downloadURL_; }

private:
    std::optional<std::string> downloadURL_;
};

// The mobile application's page; its button lets the user go on.
class AppStoreView final : public OnboarderPage {
public:
    using OnboarderPage::OnboarderPage;
    Page page() const override { return Page::AppStoreView; }
    PageContent content() override;
    void buttonClicked(int) override { appStoreButtonAction(); }
    void setURL(std::optional<std::string> url);
    void appStoreButtonAction();
    void launchDownload();
    void sendLog() override;

private:
    std::optional<std::string> downloadURL_;
};

// Bluetooth set-up: explains the pairing and opens the FAQ page.
class SetupBTView final : public OnboarderPage {
public:
    using OnboarderPage::OnboarderPage;
    Page page() const override { return Page::SetupBTView; }
    PageContent content() override;
    void buttonClicked(int) override { launchBrowser(); }
    // An empty code counts as none.
    void setModelCode(std::optional<std::string> code);
    void launchBrowser();
    // The FAQ address the button opens.
    std::string faqURL();

private:
    std::optional<std::string> modelCode_;
};

// A model code as text: the summary may hold it as text or as a number.
std::optional<std::string> ModelCodeText(const Value& code);

}  // namespace qv::onboarder
