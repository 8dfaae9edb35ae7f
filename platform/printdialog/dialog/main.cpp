// qv-printdialog: stands in for the system print dialog with our panels.
#include "CommandLine.h"
#include "PrintDialog.h"
#include "UnattendedAlerts.h"

#include "qv/printdialog/DialogHost.h"
#include "qv/printdialog/PlugInLoader.h"

#include <cups/cups.h>

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace qv::pde;

namespace {

void Complain(const std::string& what) { std::fprintf(stderr, "qv-printdialog: %s\n", what.c_str()); }

// The job's options go to CUPS as they are; none of them is ever printed here.
int Submit(const DialogCommand& command, const std::string& title, const std::vector<JobOption>& options) {
    cups_option_t* cupsOptions = nullptr;
    int count = 0;
    for (const JobOption& o : foldJobOptions(options)) {
        count = cupsAddOption(o.name.c_str(), o.value.c_str(), count, &cupsOptions);
    }
    int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, command.queue.c_str(), command.printFile.c_str(), title.c_str(), count,
                             cupsOptions);
    cupsFreeOptions(count, cupsOptions);
    if (job <= 0) {
        Complain("the job was not accepted by " + command.queue + ": " + cupsLastErrorString());
        return 2;
    }
    std::printf("request id is %s-%d\n", command.queue.c_str(), job);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    auto command = parseDialogCommand(std::vector<std::string>(argv, argv + argc), &error);
    if (!command) {
        Complain(error);
        std::fputs(kDialogUsage, stderr);
        return 2;
    }
    if (command->help) {
        std::fputs(kDialogUsage, stdout);
        return 0;
    }

    auto host = !command->ppdFile.empty() ? DialogHost::openFile(command->ppdFile, &error)
                                          : DialogHost::openQueue(command->queue, &error);
    if (!host) {
        Complain(error);
        return 2;
    }
    if (!command->settingsFile.empty()) {
        auto settings = qv::Value::readPlistFile(command->settingsFile);
        if (!settings || !settings->isDict()) {
            Complain(command->settingsFile + ": not a property list dictionary");
            return 2;
        }
        for (const auto& [key, value] : settings->asDict()) host->printSettings()->setValue(key, value);
    }
    std::string title = command->title;
    if (title.empty() && !command->printFile.empty()) title = std::filesystem::path(command->printFile).filename();
    if (title.empty()) title = "Untitled";
    host->printSettings()->setJobName(title);

    std::filesystem::path folder =
        command->pluginFolder.empty() ? PlugInLoader::installedFolder() : std::filesystem::path(command->pluginFolder);
    std::vector<std::shared_ptr<LoadedPlugIn>> plugIns;
    for (const auto& bundle : PlugInLoader::bundlesIn(folder)) {
        if (auto loaded = PlugInLoader::load(bundle, &error)) {
            plugIns.push_back(loaded);
        } else {
            Complain(error);
        }
    }
    if (plugIns.empty())
        Complain("no print-dialog plug-ins found in " + folder.string() + "; the dialog has no panels");

    int qtArgc = static_cast<int>(command->qtArguments.size());
    std::vector<char*> qtArgv;
    for (std::string& a : command->qtArguments) qtArgv.push_back(a.data());
    qtArgv.push_back(nullptr);
    QApplication app(qtArgc, qtArgv.data());

    std::optional<UnattendedAlerts> unattended;
    if (command->accept || UnattendedAlerts::noDisplay()) unattended.emplace(stderr);
    int result = 1;
    {
        std::vector<std::shared_ptr<PDEPanel>> panels;
        for (const auto& plugIn : plugIns) {
            for (auto& panel : PlugInLoader::panelsFor(*plugIn, kPrinterModuleType, host)) panels.push_back(panel);
        }
        ppd_file_t* ppd = host->ppdFile();
        QString printer = QString::fromStdString(!command->queue.empty()    ? command->queue
                                                 : ppd->nickname != nullptr ? ppd->nickname
                                                                            : "");
        PrintDialog dialog(host, std::move(panels), printer);
        if (unattended) unattended->setDialog(&dialog);
        if (command->accept) {
            // Nobody is there to try again: a refusal ends the run.
            QTimer::singleShot(0, &dialog, [&dialog] {
                if (dialog.print()) {
                    dialog.accept();
                } else {
                    Complain("a panel refused to print");
                    dialog.reject();
                }
            });
        }
        int answer = dialog.exec();
        if (unattended && unattended->seen()) {
            Complain("nothing printed: a panel asked a question nobody could answer");
        } else if (answer == QDialog::Accepted) {
            std::vector<JobOption> options = host->jobOptions();
            if (!command->printFile.empty()) {
                result = Submit(*command, title, options);
            } else {
                std::printf("%s\n", jobOptionsText(options).c_str());
                result = 0;
            }
        }
    }
    unattended.reset();
    plugIns.clear();
    return result;
}
