#pragma once
// The stand-in dialog's command line, read before Qt sees argv.

#include <optional>
#include <string>
#include <vector>

namespace qv::pde {

struct DialogCommand {
    std::string ppdFile;                   // --ppd FILE
    std::string queue;                     // --queue NAME (the PPD from CUPS unless --ppd is given)
    std::string pluginFolder;              // --plugins DIR; empty: the installed folder
    std::string settingsFile;              // --settings PLIST: the print settings to start from
    std::string title;                     // --title TEXT: the job's name
    std::string printFile;                 // --print FILE: submitted to the queue
    bool accept = false;                   // --accept: press Print as soon as the dialog shows
    bool help = false;                     // --help: the usage, nothing else
    std::vector<std::string> qtArguments;  // argv[0] and what is not ours, for QApplication
};

// nullopt with *error set for a bad command line.
std::optional<DialogCommand> parseDialogCommand(const std::vector<std::string>& argv, std::string* error);

extern const char kDialogUsage[];

}  // namespace qv::pde
