#include "qv/printdialog/DialogHost.h"

#include "qv/NotificationCenter.h"

#include <cups/cups.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv::pde {

std::shared_ptr<DialogHost> DialogHost::openFile(const std::filesystem::path& ppdPath, std::string* error) {
    ppd_file_t* ppd = ppdOpenFile(ppdPath.c_str());
    if (ppd == nullptr) {
        int line = 0;
        ppd_status_t status = ppdLastError(&line);
        if (error) *error = ppdPath.string() + ": " + ppdErrorString(status) + " (line " + std::to_string(line) + ")";
        return nullptr;
    }
    return std::make_shared<DialogHost>(Private{}, ppd);
}

std::shared_ptr<DialogHost> DialogHost::openQueue(const std::string& queue, std::string* error) {
    const char* copy = cupsGetPPD2(CUPS_HTTP_DEFAULT, queue.c_str());
    if (copy == nullptr) {
        if (error) *error = "no PPD for the queue " + queue + ": " + cupsLastErrorString();
        return nullptr;
    }
    std::string path = copy;  // libcups' buffer is reused by the next call
    auto host = openFile(path, error);
    unlink(path.c_str());
    return host;
}

DialogHost::DialogHost(Private, ppd_file_t* ppd) : ppd_(ppd) {
    ppdMarkDefaults(ppd_);
    updatePageFormat();
}

DialogHost::~DialogHost() { ppdClose(ppd_); }

bool DialogHost::respondsTo(HostOperation) const noexcept { return true; }

bool DialogHost::willChangePPDOptionKeyValue(const std::string& key, const std::string& choice) noexcept {
    ppd_option_t* option = ppdFindOption(ppd_, key.c_str());
    // Panels keep values of their own under keys the PPD does not have.
    if (option == nullptr) return true;
    if (ppdFindChoice(option, choice.c_str()) == nullptr) return false;

    ppd_choice_t* before = ppdFindMarkedChoice(ppd_, key.c_str());
    std::string previous = before != nullptr ? before->choice : "";
    ppdMarkOption(ppd_, key.c_str(), choice.c_str());
    ppdConflicts(ppd_);
    if (option->conflicted) {
        if (!previous.empty()) ppdMarkOption(ppd_, key.c_str(), previous.c_str());
        ppdConflicts(ppd_);
        return false;
    }

    bool known = false;
    for (auto& [k, v] : marked_) {
        if (k == key) {
            v = choice;
            known = true;
        }
    }
    if (!known) marked_.emplace_back(key, choice);
    updatePageFormat();
    if (onChoiceMarked) onChoiceMarked(key, choice);
    return true;
}

bool DialogHost::choosePaper(const std::string& paper) {
    if (!willChangePPDOptionKeyValue("PageSize", paper)) return false;
    NotificationCenter::defaultCenter().post(kPaperDidChangeNotification);
    return true;
}

void DialogHost::panelViewDidResize() noexcept {
    if (onResize) onResize();
}

std::vector<JobOption> DialogHost::jobOptions() const {
    std::vector<JobOption> options;
    for (const auto& [key, choice] : marked_) options.push_back({key, choice});
    for (JobOption& o : jobOptionsFromSettings(settings_.values())) options.push_back(std::move(o));
    return options;
}

void DialogHost::updatePageFormat() {
    ppd_size_t* size = ppdPageSize(ppd_, nullptr);
    if (size == nullptr) return;
    pageFormat_ = {size->name, size->width, size->length, size->left, size->bottom, size->right, size->top};
}

}  // namespace qv::pde
