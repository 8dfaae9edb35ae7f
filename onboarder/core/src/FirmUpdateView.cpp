#include "qv/onboarder/FirmUpdateView.h"

#include "AtomicFile.h"
#include "qv/Paths.h"
#include "qv/firmware/QVFirmUpdateCheckController.h"
#include "qv/onboarder/OnboarderAppDelegate.h"

#include <cstdio>

namespace qv::onboarder {

namespace fs = std::filesystem;

std::optional<std::string> FirmUpdateView::shouldFirmUpdate(const Value& device, RunLoop& loop) {
    (void)device;
    // Made and let go at once: no request is sent, no update offered.
    { QVFirmUpdateCheckController check(loop); }
    return std::nullopt;
}

FirmUpdateView::~FirmUpdateView() {
    // The page ending ends its download.
    clickCancel();
    for (auto id : timers_) ctx_.loop.cancelTimer(id);
}

PageContent FirmUpdateView::content() {
    PageContent c;
    c.page = Page::FirmUpdateView;
    c.title = T("INST_TXT_ALERT_FIRMUPDATE_TITLE", "Update Firmware");
    c.description = T("INST_TXT_ALERT_FIRMUPDATE_DESC", "Update Firmware");
    c.buttonTitle = T("BTN_UPDATE", "Update");
    c.value = downloadURL_;
    return c;
}

void FirmUpdateView::sendLog() { usageEvent("Installer.Onbdr.FirmUpdateButton"); }

void FirmUpdateView::after(Clock::duration delay, std::function<void()> fn) {
    timers_.push_back(ctx_.loop.addTimer(delay, std::nullopt, std::move(fn)));
}

std::optional<fs::path> FirmUpdateView::filePath(const std::string& url) {
    std::string_view path(url);
    if (const auto scheme = path.find("://"); scheme != std::string_view::npos) {
        path.remove_prefix(scheme + 3);
        const auto slash = path.find('/');
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    }
    path = path.substr(0, path.find_first_of("?#"));
    const auto last = path.rfind('/');
    const std::string name(last == std::string_view::npos ? path : path.substr(last + 1));
    // The name comes from outside: one plain, visible name in Downloads.
    if (!Paths::isPlainName(name) || name.front() == '.') return std::nullopt;
    return Paths::homeFolder() / "Downloads" / name;
}

void FirmUpdateView::launchBrowser() {
    ctx_.center.post(kNotificationNextButtonDisable);
    ctx_.view.setDownloadProgress(true, 0);
    ctx_.view.setPageButtonEnabled(false);
    clickCancel();
    urlDownload_ = QVURLDownload::initWithURLString(downloadURL_, ctx_.loop);
    urlDownload_->setDelegate(this);
    urlDownload_->startDownloadWithuserState();
    sendLog();
}

void FirmUpdateView::clickCancel() {
    if (!urlDownload_) return;
    urlDownload_->setDelegate(nullptr);
    urlDownload_->cacelDownload();
}

void FirmUpdateView::updateProgress(float percent) { ctx_.view.setDownloadProgress(true, percent); }

void FirmUpdateView::didDownloadSuccess(const std::vector<std::uint8_t>& data, const Value&) {
    ctx_.view.setDownloadProgress(true, 100);
    const auto file = filePath(downloadURL_);
    bool saved = false;
    if (file) {
        std::error_code ec;
        fs::create_directories(file->parent_path(), ec);
        saved =
            WriteFileAtomically(*file, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), 0644);
        if (!saved) std::fprintf(stderr, "! could not save the firmware download to %s\n", file->c_str());
    }
    after(kFirmSavedDelay, [this, saved] {
        if (!saved) {
            failed();
            return;
        }
        // The file is kept for the user; nothing here opens or runs it.
        ctx_.view.setDownloadProgress(false, 100);
        ctx_.center.post(kNotificationNextButtonEnable);
    });
}

void FirmUpdateView::downloadFailWithError(const QVURLError& error) {
    std::fprintf(stderr, "! firmware download failed: %s\n", error.description.c_str());
    failed();
}

void FirmUpdateView::failed() {
    ctx_.view.showSheet(T("INST_TITLE_ALERT_ERROR_FIRMUPDATE", "Update Firmware"),
                        T("INST_DESCRIPTOIN_ALERT_ERROR_FIRMUPDATE", "Update Firmware"), T("BTN_OK", "OK"));
    ctx_.view.setPageButtonEnabled(true);
    ctx_.view.setDownloadProgress(false, 0);
    ctx_.center.post(kNotificationNextButtonEnable);
}

}  // namespace qv::onboarder
