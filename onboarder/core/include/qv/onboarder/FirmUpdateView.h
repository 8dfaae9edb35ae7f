#pragma once
// The firmware-update page: Update downloads the file the check named into
// the user's Downloads folder, with progress; a failed download shows the
// error sheet and lets the user go on. The file is only saved: nothing
// opens, mounts or runs it. The download ends with the page.

#include "qv/onboarder/Pages.h"
#include "qv/setup/QVURLDownload.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace qv::onboarder {

inline constexpr Clock::duration kFirmSavedDelay = std::chrono::milliseconds(500);

class FirmUpdateView final : public OnboarderPage, public QVURLDownloadDelegate {
public:
    using OnboarderPage::OnboarderPage;
    ~FirmUpdateView() override;

    // The firmware check: makes a check controller and lets it go again.
    // This system offers no update, so the answer is none.
    static std::optional<std::string> shouldFirmUpdate(const Value& device, RunLoop& loop);

    Page page() const override { return Page::FirmUpdateView; }
    PageContent content() override;
    void buttonClicked(int) override { launchBrowser(); }
    void sendLog() override;

    void setDownloadURL(std::string url) { downloadURL_ = std::move(url); }
    const std::string& downloadURL() const { return downloadURL_; }
    // The Update button.
    void launchBrowser();
    void clickCancel();
    // <home>/Downloads/<last path component of the URL>; none when the URL
    // names no plain file name.
    static std::optional<std::filesystem::path> filePath(const std::string& url);

    void updateProgress(float percent) override;
    void didDownloadSuccess(const std::vector<std::uint8_t>& data, const Value& userState) override;
    void downloadFailWithError(const QVURLError& error) override;

private:
    void failed();
    void after(Clock::duration delay, std::function<void()> fn);

    std::string downloadURL_;
    std::shared_ptr<QVURLDownload> urlDownload_;
    std::vector<RunLoop::Id> timers_;
};

}  // namespace qv::onboarder
