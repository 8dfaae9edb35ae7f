#pragma once
// The dialog's side of the panel interface over libcups: the queue's PPD,
// its marked choices, the print settings and the page format. One host per
// dialog; every panel gets it as its callback object.

#include "qv/printdialog/JobOptions.h"
#include "qv/printdialog/PDE.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv::pde {

// Posted (no object) after the paper of the page format changed.
inline constexpr char kPaperDidChangeNotification[] = "PMPrintDestinationPaperDidChangeNotification";

class DialogHost : public PDEPluginCallback {
    struct Private {};

public:
    // Null with *error set when the PPD cannot be read.
    static std::shared_ptr<DialogHost> openFile(const std::filesystem::path& ppdPath, std::string* error);
    // The PPD of a queue of the CUPS server that libcups is pointed at.
    static std::shared_ptr<DialogHost> openQueue(const std::string& queue, std::string* error);

    DialogHost(Private, ppd_file_t* ppd);
    ~DialogHost() override;
    DialogHost(const DialogHost&) = delete;
    DialogHost& operator=(const DialogHost&) = delete;

    bool respondsTo(HostOperation operation) const noexcept override;
    ppd_file_t* ppdFile() noexcept override { return ppd_; }
    PrintSettings* printSettings() noexcept override { return &settings_; }
    const PageFormat* pageFormat() noexcept override { return &pageFormat_; }
    bool willChangePPDOptionKeyValue(const std::string& key, const std::string& choice) noexcept override;
    void panelViewDidResize() noexcept override;

    // Told after every choice marked through the host, and of every resize.
    std::function<void(const std::string& key, const std::string& choice)> onChoiceMarked;
    std::function<void()> onResize;

    // As the dialog's paper menu does: marks the PPD's PageSize keyword
    // `paper`, so the page format follows, and sends the paper-change
    // notice. False, and no notice, when the PPD refuses it.
    bool choosePaper(const std::string& paper);

    // The choices marked through the host, in the order first marked, then
    // the print settings.
    std::vector<JobOption> jobOptions() const;

private:
    void updatePageFormat();

    ppd_file_t* ppd_;
    PrintSettings settings_;
    PageFormat pageFormat_;
    std::vector<std::pair<std::string, std::string>> marked_;
};

}  // namespace qv::pde
