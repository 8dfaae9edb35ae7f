#include "CommandLine.h"

namespace qv::pde {

const char kDialogUsage[] =
    "usage: qv-printdialog (--ppd FILE | --queue NAME) [--plugins DIR] [--settings PLIST]\n"
    "                      [--title TEXT] [--print FILE] [--accept]\n"
    "       qv-printdialog --help\n"
    "Shows the panels of the print-dialog plug-ins for a PPD or a CUPS queue. On Print\n"
    "it writes the job options to standard output, or with --print submits FILE to the\n"
    "queue with them.\n"
    "  --ppd FILE       the PPD to show (else the queue's, from CUPS)\n"
    "  --queue NAME     the CUPS queue\n"
    "  --plugins DIR    where the plug-ins are (else the installed ones)\n"
    "  --settings PLIST print settings to start from\n"
    "  --title TEXT     the job's name\n"
    "  --print FILE     submit FILE to the queue (needs --queue)\n"
    "  --accept         press Print as soon as the dialog shows; an alert a panel\n"
    "                   raises then goes to standard error and nothing is printed\n"
    "Exit status: 0 printed, 1 not printed (cancelled, refused or alerted), 2 error.\n";

std::optional<DialogCommand> parseDialogCommand(const std::vector<std::string>& argv, std::string* error) {
    DialogCommand command;
    if (!argv.empty()) command.qtArguments.push_back(argv[0]);
    struct Valued {
        const char* name;
        std::string DialogCommand::*field;
    };
    const Valued valued[] = {{"--ppd", &DialogCommand::ppdFile},          {"--queue", &DialogCommand::queue},
                             {"--plugins", &DialogCommand::pluginFolder}, {"--settings", &DialogCommand::settingsFile},
                             {"--title", &DialogCommand::title},          {"--print", &DialogCommand::printFile}};
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        if (arg == "--help") {
            command.help = true;
            return command;
        }
        if (arg == "--accept") {
            command.accept = true;
            continue;
        }
        bool taken = false;
        for (const Valued& v : valued) {
            if (arg != v.name) continue;
            if (i + 1 >= argv.size() || argv[i + 1].empty()) {
                *error = arg + " needs a value";
                return std::nullopt;
            }
            command.*(v.field) = argv[++i];
            taken = true;
        }
        if (taken) continue;
        if (arg.rfind("--", 0) == 0) {
            *error = "unknown option " + arg;
            return std::nullopt;
        }
        command.qtArguments.push_back(arg);
    }
    if (command.ppdFile.empty() && command.queue.empty()) {
        *error = "--ppd or --queue is needed";
        return std::nullopt;
    }
    if (!command.printFile.empty() && command.queue.empty()) {
        *error = "--print needs --queue";
        return std::nullopt;
    }
    return command;
}

}  // namespace qv::pde
