// commandtoquorvel: the queue's command filter. CUPS sends it command files
// (a supply-level query from a print dialog or the web interface). It sends
// nothing to the machine: the raster filter reports the supply levels and
// the machine's state with every print job. What matters here is that a
// command job ends cleanly, since a failed filter stops the queue.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kMagic = "#CUPS-COMMAND";
// Command files hold a few short lines; anything longer is not one of ours.
constexpr size_t kMaxLine = 1024;
constexpr int kMaxLines = 256;

// A name from the file, safe to echo on one status line.
std::string Printable(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, 64)) out += (c >= 0x21 && c <= 0x7e) ? c : '?';
    return out;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Reads one line of at most kMaxLine bytes; the rest of a longer line is
// skipped. False at the end of the file.
bool ReadLine(FILE* in, std::string* line, bool* cut) {
    line->clear();
    *cut = false;
    int c;
    bool any = false;
    while ((c = fgetc(in)) != EOF) {
        any = true;
        if (c == '\n') return true;
        if (line->size() < kMaxLine)
            *line += static_cast<char>(c);
        else
            *cut = true;
    }
    return any;
}

void Command(std::string_view name) {
    if (name == "ReportLevels") {
        fputs("DEBUG: ReportLevels: the levels are reported with every print job\n", stderr);
    } else {
        fprintf(stderr, "DEBUG: Unsupported command \"%s\" ignored\n", Printable(name).c_str());
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    setbuf(stderr, nullptr);
    if (argc != 6 && argc != 7) {
        fputs("ERROR: Need arguments: job-id user title copies options [file]\n", stderr);
        return 1;
    }
    FILE* in = stdin;
    if (argc == 7) {
        in = fopen(argv[6], "re");
        if (in == nullptr) {
            fprintf(stderr, "ERROR: Unable to open command file - %s\n", strerror(errno));
            return 1;
        }
    }

    std::string line;
    bool cut = false;
    if (!ReadLine(in, &line, &cut) || std::string_view(line).substr(0, kMagic.size()) != kMagic) {
        fputs("ERROR: Not a CUPS command file\n", stderr);
        if (in != stdin) fclose(in);
        return 1;
    }
    int lines = 0;
    while (ReadLine(in, &line, &cut)) {
        if (++lines > kMaxLines) {
            fputs("DEBUG: Command file too long; the rest is ignored\n", stderr);
            break;
        }
        std::string_view text = Trim(line);
        if (text.empty() || text.front() == '#') continue;
        if (cut) {
            fputs("DEBUG: Overlong command ignored\n", stderr);
            continue;
        }
        size_t blank = text.find_first_of(" \t");
        Command(text.substr(0, blank));
    }
    bool failed = ferror(in) != 0;
    if (in != stdin) fclose(in);
    if (failed) {
        fputs("ERROR: Unable to read the command file\n", stderr);
        return 1;
    }
    return 0;
}
