#include "CommandLine.h"

namespace qv::pde {

const char kDialogUsage[] =
    "usage: qv-printdialog (--ppd FILE | --queue NAME) [--plugins DIR] [--settings PLIST]\n"
    "                      [--title TEXT] [--print FILE] [--accept]\n"
    "Shows the queue's panels; on Print writes the job options to standard output,\n"
    "or with --print submits FILE to the queue with them.\n";

std::optional<DialogCommand> parseDialogCommand(const std::vector<std::string>& argv, std::string* error) {
    DialogCommand command;
    if (!argv.empty()) command.qtArguments.push_back(argv[0]);
    struct Valued {
        const char* name;
        std::string DialogCommand::*field;
    };
    const Valued valued[] = {{"--ppd", &DialogCommand::ppdFile},         {"--queue", &DialogCommand::queue},
                             {"--plugins", &DialogCommand::pluginFolder}, {"--settings", &DialogCommand::settingsFile},
                             {"--title", &DialogCommand::title},          {"--print", &DialogCommand::printFile}};
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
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
