#include "qv/Strings.h"

#include "FileIO.h"
#include "qv/Value.h"

#include <cstdint>

namespace qv {

namespace {

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isHighSurrogate(std::uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(std::uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Strict UTF-8: no overlong forms, no encoded surrogates, nothing past U+10FFFF.
bool isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        char32_t c, min;
        if ((b & 0xE0) == 0xC0) {
            len = 2, c = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3, c = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4, c = b & 0x07, min = 0x10000;
        } else {
            return false;
        }
        if (s.size() - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            auto cb = static_cast<unsigned char>(s[i + k]);
            if ((cb & 0xC0) != 0x80) return false;
            c = (c << 6) | (cb & 0x3F);
        }
        if (c < min || c > 0x10FFFF || isHighSurrogate(c) || isLowSurrogate(c)) return false;
        i += len;
    }
    return true;
}

std::optional<std::string> utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](std::size_t i) -> std::uint32_t {
        auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        std::uint32_t u = unit(i);
        if (isHighSurrogate(u)) {
            if (i + 3 >= bytes.size()) return std::nullopt;
            std::uint32_t lo = unit(i + 2);
            if (!isLowSurrogate(lo)) return std::nullopt;
            appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
            i += 2;
        } else if (isLowSurrogate(u)) {
            return std::nullopt;
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

// Text of the file as UTF-8, its byte-order mark removed.
std::optional<std::string> decodeText(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) return utf16ToUtf8(bytes.substr(2), false);
    if (bytes.starts_with("\xFE\xFF")) return utf16ToUtf8(bytes.substr(2), true);
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    if (!isValidUtf8(bytes)) return std::nullopt;
    return std::string(bytes);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool isBareChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    std::optional<StringTable> parse() {
        StringTable table;
        for (;;) {
            if (!skipSpaceAndComments()) return std::nullopt;
            if (atEnd()) return table;
            std::string key, value;
            if (!token(key) || !skipSpaceAndComments() || atEnd()) return std::nullopt;
            if (s_[pos_] == '=') {
                ++pos_;
                if (!skipSpaceAndComments() || !token(value) || !skipSpaceAndComments()) return std::nullopt;
            } else {
                value = key;
            }
            if (atEnd() || s_[pos_] != ';') return std::nullopt;
            ++pos_;
            table.insert_or_assign(std::move(key), std::move(value));
        }
    }

private:
    bool atEnd() const { return pos_ >= s_.size(); }
    bool startsComment() const {
        return pos_ + 1 < s_.size() && s_[pos_] == '/' && (s_[pos_ + 1] == '/' || s_[pos_ + 1] == '*');
    }

    // False only for an unterminated block comment.
    bool skipSpaceAndComments() {
        while (!atEnd()) {
            if (isSpace(s_[pos_])) {
                ++pos_;
            } else if (s_.substr(pos_).starts_with("//")) {
                std::size_t nl = s_.find('\n', pos_);
                pos_ = nl == std::string_view::npos ? s_.size() : nl + 1;
            } else if (s_.substr(pos_).starts_with("/*")) {
                std::size_t end = s_.find("*/", pos_ + 2);
                if (end == std::string_view::npos) return false;
                pos_ = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    bool token(std::string& out) {
        if (atEnd()) return false;
        if (s_[pos_] == '"') return quoted(out);
        std::size_t start = pos_;
        while (!atEnd() && isBareChar(s_[pos_]) && !startsComment()) ++pos_;
        out.assign(s_.substr(start, pos_ - start));
        return !out.empty();
    }

    // Reads the hex digits after \U; nullopt when there are none.
    std::optional<std::uint32_t> hexUnit() {
        std::uint32_t u = 0;
        int n = 0;
        for (; n < 4 && !atEnd() && hexDigit(s_[pos_]) >= 0; ++n, ++pos_) u = u << 4 | hexDigit(s_[pos_]);
        if (n == 0) return std::nullopt;
        return u;
    }

    bool quoted(std::string& out) {
        ++pos_;  // opening quote
        while (!atEnd()) {
            char c = s_[pos_++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (atEnd()) return false;
            char e = s_[pos_++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'U':
            case 'u': {
                auto u = hexUnit();
                if (!u || isLowSurrogate(*u)) return false;
                if (isHighSurrogate(*u)) {
                    if (!s_.substr(pos_).starts_with("\\U") && !s_.substr(pos_).starts_with("\\u")) return false;
                    pos_ += 2;
                    auto lo = hexUnit();
                    if (!lo || !isLowSurrogate(*lo)) return false;
                    appendUtf8(out, 0x10000 + ((*u - 0xD800) << 10) + (*lo - 0xDC00));
                } else {
                    appendUtf8(out, *u);
                }
                break;
            }
            default: out += e; break;  // \" \\ \' and the rest stand for themselves
            }
        }
        return false;  // unterminated
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

bool looksLikeXmlPlist(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    text.remove_prefix(i);
    return text.starts_with("<?xml") || text.starts_with("<!DOCTYPE") || text.starts_with("<plist");
}

std::optional<StringTable> fromPlist(std::string_view bytes) {
    auto v = Value::fromPlistData(bytes);
    if (!v || !v->isDict()) return std::nullopt;
    StringTable table;
    for (const auto& [key, item] : v->asDict()) {
        // A binary plist's one-byte strings may hold any byte: held to UTF-8
        // like a text table.
        if (!item.isString() || !isValidUtf8(key) || !isValidUtf8(item.asString())) return std::nullopt;
        table.emplace(key, item.asString());
    }
    return table;
}

}  // namespace

std::optional<StringTable> parseStrings(std::string_view bytes) {
    if (bytes.size() > detail::kMaxFileBytes) return std::nullopt;
    if (bytes.starts_with("bplist")) return fromPlist(bytes);
    auto text = decodeText(bytes);
    if (!text) return std::nullopt;
    if (looksLikeXmlPlist(*text)) return fromPlist(*text);
    return Parser(*text).parse();
}

std::optional<StringTable> readStringsFile(const std::filesystem::path& path) {
    // A message table of thousands of texts in UTF-16 stays far below this.
    constexpr std::size_t kMaxStringsFileBytes = 4u * 1024u * 1024u;
    auto bytes = detail::readFileBounded(path, kMaxStringsFileBytes);
    if (!bytes) return std::nullopt;
    return parseStrings(*bytes);
}

}  // namespace qv
