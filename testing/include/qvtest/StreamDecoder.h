// An independent reader of the printer job stream: job-language lines, page
// commands and the row-compressed raster blocks, with every framing fault
// reported as a message. Bounded on any input, garbage included.
#pragma once

#include <cstddef>
#include <cstdint>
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

enum class RowMode { None, Byte, SixteenBit, Other };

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
  bool formFeed = false;  // ended by a form feed
  RowMode rowMode = RowMode::None;  // the last row mode set on the page
};

struct DecodedStream {
  std::vector<std::string> pjlHeader;  // lines up to ENTER LANGUAGE, without "\n"
  std::string language;                // named by ENTER LANGUAGE
  std::vector<DecodedPage> pages;
  std::vector<std::string> trailer;    // lines of the closing section
  std::vector<std::string> errors;     // faults outside any page
  size_t zeroPadding = 0;              // zero bytes met between page items

  bool ok() const;  // no error in the stream or any page
  // Stream errors, then page errors prefixed "page N: ".
  std::vector<std::string> allErrors() const;
};

struct DecodeOptions {
  // Known byte width of the pages' rows: rows are padded or checked to it.
  std::optional<size_t> widthBytes;
  size_t maxRowBytes = 1 << 16;          // a row reaching past this is an error
  size_t maxPageBytes = size_t(256) << 20;  // decoded bytes kept per page
  size_t maxErrors = 200;                // messages kept in all
};

DecodedStream decode(std::span<const uint8_t> stream, const DecodeOptions& options = {});

// Pictures of a decoded page. widthPixels 0 means widthBytes x 8;
// skipBytes drops that many bytes at the start of every row (a left margin).
// False for a page without rows or width, or when the file cannot be written.
bool writePbm(const DecodedPage& page, const std::string& path, size_t widthPixels = 0,
              size_t skipBytes = 0);
bool writePng(const DecodedPage& page, const std::string& path, size_t widthPixels = 0,
              size_t skipBytes = 0);

// "out.png" for a single page; "out-3.png" for page 3 of several.
std::string pagePath(const std::string& path, size_t pageNumber, size_t pageCount);

}  // namespace qvtest
