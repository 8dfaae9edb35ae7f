// An independent reader of the printer job stream: job-language lines, page
// commands and the row-compressed raster blocks, or the fax commands and
// their T.4 coded pages, with every framing fault reported as a message.
// Bounded on any input, garbage included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qvtest {

struct DecodedBlock {
    size_t offset = 0;      // of its first digit in the stream
    size_t startRow = 0;    // page row of its first record
    size_t rows = 0;        // records parsed
    size_t dataLength = 0;  // bytes after the two header bytes
    unsigned rowCountByte = 0;
};

// Byte mode (*b1030m) and sixteen-bit mode (*b1032m) are decoded; in the
// latter offsets and counts are words and a row is twice its word count long.
enum class RowMode { None, Byte, SixteenBit, Other };

// One job-language line in structured form: "@PJL SET ECONOMODE = ON" is
// {"SET", "ECONOMODE", "ON"}, "@PJL JOB NAME=\"t\"" {"JOB", "NAME", "t"},
// "@PJL PRINTLOG ITEM = 2,Thu" {"PRINTLOG", "ITEM", "2,Thu"}, "@PJL COPIES=1"
// {"", "COPIES", "1"}. Spaces around "=" do not matter; a value in double
// quotes loses them. A line without "=" has only a verb ("@PJL" has none).
struct PjlSetting {
    std::string verb;  // SET, DEFAULT, JOB, EOJ, PRINTLOG, ...; empty for "@PJL KEY = VALUE"
    std::string key;
    std::string value;
    bool quoted = false;    // the value was written in double quotes
    bool hasValue = false;  // the line has "="
};

std::vector<PjlSetting> parsePjl(const std::vector<std::string>& lines);

struct DecodedPage {
    // Job-language lines of a section met inside the page or just before it
    // (between two pages the machine may be told a set number).
    std::vector<std::string> pjl;
    // Each escape sequence without the escape byte ("E", "&l26A", "*b1030m"),
    // and the bare "USERDEF" paper text, in stream order.
    std::vector<std::string> commands;
    // One entry per row record, each widthBytes long; 1 bits are black.
    std::vector<std::vector<uint8_t>> rows;
    size_t widthBytes = 0;  // longest row, or the expected width when given
    std::vector<DecodedBlock> blocks;
    std::vector<std::string> errors;
    bool formFeed = false;            // ended by a form feed
    RowMode rowMode = RowMode::None;  // the last row mode set on the page

    // The page commands in structured form, each the last of its kind met on
    // the page (the job header's reset, duplex and paper commands count as the
    // first page's); unset when the page has none.
    std::string paper;              // the n of ESC &l<n>A ("26"), or "USERDEF"
    std::optional<int> copies;      // ESC &l<n>X
    std::optional<int> traySlot;    // ESC &l<n>h1001H
    bool manualFeed = false;        // ESC &l7H: no slot named, fed by hand
    std::optional<int> duplexMode;  // ESC &l<n>S: 0 one-sided, 1 long edge, 2 short edge
    std::optional<int> sorterSet;   // "@PJL SET COPY = n" in the section before the page
    uint64_t fingerprint = 0;       // rowsFingerprint(rows)

    bool blank() const;  // no ink in any row (also a page without rows)
};

// One bracketed command of a fax stream, ESC NAME "[" argument "]" "\n".
struct FaxCommand {
    size_t offset = 0;     // of its escape byte
    std::string name;      // "DIALNUM"
    std::string argument;  // "0123"; for PUTDATA the declared length as written
};

// One PUTDATA command: a page coded with the one-dimensional T.4 code.
struct FaxPage {
    size_t offset = 0;           // of its escape byte
    size_t widthPixels = 1728;   // from a WIDTH command before it, else 1728
    std::vector<uint8_t> coded;  // the data as sent
    size_t codedRows = 0;        // rows between the EOLs of the data
    // Rows as the external T.4 decoder reads them, widthPixels / 8 bytes each,
    // 1 bits black; empty when it was not run or failed.
    std::vector<std::vector<uint8_t>> rows;
    std::vector<std::string> errors;
};

struct DecodedStream {
    std::vector<std::string> pjlHeader;  // lines up to ENTER LANGUAGE, without "\n"
    std::string language;                // named by ENTER LANGUAGE
    std::vector<DecodedPage> pages;
    std::vector<std::string> trailer;     // lines of the closing section
    std::vector<PjlSetting> pjlSettings;  // the job header's lines, parsed, in order
    std::optional<std::string> jobName;   // "@PJL JOB NAME" of the header
    std::map<int, std::string> printLog;  // "@PJL PRINTLOG ITEM = n,text": n -> text
    std::optional<std::string> eojName;   // "@PJL EOJ NAME" of the trailer
    std::vector<std::string> errors;      // faults outside any page
    size_t zeroPadding = 0;               // zero bytes met between page items
    // A fax stream (language FCL or FCLEX): its commands in order, PUTDATA
    // included, and its pages.
    std::vector<FaxCommand> faxCommands;
    std::vector<FaxPage> faxPages;

    bool ok() const;  // no error in the stream or any page
    // Stream errors, then page errors prefixed "page N: ", then fax page
    // errors prefixed "fax page N: ".
    std::vector<std::string> allErrors() const;

    // The value of the header's last line with this verb and key (key matched
    // exactly, as the machine does), and how many such lines there are.
    std::optional<std::string> setting(const std::string& key, const std::string& verb = "SET") const;
    size_t settingCount(const std::string& key, const std::string& verb = "SET") const;
};

struct DecodeOptions {
    // Known byte width of the pages' rows: rows are padded or checked to it.
    std::optional<size_t> widthBytes;
    size_t maxRowBytes = 1 << 16;             // a row reaching past this is an error
    size_t maxPageBytes = size_t(256) << 20;  // decoded bytes kept per page
    size_t maxErrors = 200;                   // messages kept in all
    // Decodes fax pages, found through PATH unless it holds a "/"; empty:
    // fax pages are checked but not decoded.
    std::string faxDecoder = "g3topbm";
};

DecodedStream decode(std::span<const uint8_t> stream, const DecodeOptions& options = {});

// Pictures of a decoded page. widthPixels 0 means widthBytes x 8;
// skipBytes drops that many bytes at the start of every row (a left margin).
// False for a page without rows or width, or when the file cannot be written.
bool writePbm(const DecodedPage& page, const std::string& path, size_t widthPixels = 0, size_t skipBytes = 0);
bool writePng(const DecodedPage& page, const std::string& path, size_t widthPixels = 0, size_t skipBytes = 0);

// A cheap hash of a page's rows, blind to zero bytes at the end of a row (the
// decoder pads rows to the longest one), so rows from elsewhere compare.
uint64_t rowsFingerprint(const std::vector<std::vector<uint8_t>>& rows);

// The page turned by 180 degrees: rows in reverse order, and in each row the
// first widthPixels bits after skipBytes (a left margin, kept in place) in
// reverse order. Bits past the width come out 0. Rows, width and fingerprint
// are set; commands, blocks and errors are left empty.
DecodedPage turned180(const DecodedPage& page, size_t widthPixels, size_t skipBytes = 0);

// "out.png" for a single page; "out-3.png" for page 3 of several.
std::string pagePath(const std::string& path, size_t pageNumber, size_t pageCount);

}  // namespace qvtest
