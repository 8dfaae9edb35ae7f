#include "PlistScan.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qv::detail {

namespace {

// ---- XML

// Walks the markup as libplist's own XML reader does, counting the arrays
// and dicts still open. The walk stops where that reader would give up: what
// it built up to there is all it frees. `quotes` says whether a double-quoted
// run inside markup is skipped; the reader does so, and the walk is made
// both ways so a reader that does not is covered too.
class XmlWalk {
public:
    XmlWalk(std::string_view s, bool quotes, int maxNesting) : s_(s), quotes_(quotes), max_(maxNesting) {}

    // False when the nesting goes past the limit.
    bool run() {
        while (true) {
            skipSpace();
            if (pos_ >= s_.size() || s_[pos_] != '<') return true;
            if (++pos_ >= s_.size()) return true;
            if (s_[pos_] == '?') {
                if (!findStr("?>", quotes_)) return true;
                pos_ += 2;
            } else if (s_[pos_] == '!') {
                if (!skipSpecial()) return true;
            } else {
                std::string_view name;
                bool empty = false;
                if (!tag(name, empty)) return true;
                if (name == "plist" || name == "/plist") continue;
                if (name == "dict" || name == "array") {
                    if (!empty && ++depth_ > max_) return false;
                } else if (!name.empty() && name[0] == '/') {
                    if (depth_ > 0) --depth_;
                } else if (isLeaf(name)) {
                    if (!empty && !skipText(name)) return true;
                } else {
                    return true;  // the reader refuses other tags
                }
            }
        }
    }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool isLeaf(std::string_view n) {
        return n == "string" || n == "key" || n == "integer" || n == "real" || n == "true" || n == "false" ||
               n == "data" || n == "date";
    }

    void skipSpace() {
        while (pos_ < s_.size() && isSpace(s_[pos_])) ++pos_;
    }

    bool at(std::string_view what) const { return s_.substr(pos_).starts_with(what); }

    // Past a double-quoted run starting at pos_; false when it never ends.
    bool skipQuoted() {
        std::size_t close = s_.find('"', pos_ + 1);
        if (close == std::string_view::npos) return false;
        pos_ = close + 1;
        return true;
    }

    // To the start of `what`; false when it is not there.
    bool findStr(std::string_view what, bool quotes) {
        while (pos_ < s_.size()) {
            if (at(what)) return true;
            if (quotes && s_[pos_] == '"') {
                if (!skipQuoted()) return false;
                continue;
            }
            ++pos_;
        }
        return false;
    }

    // To the first of `chars`; false when none is there.
    bool findNext(std::string_view chars, bool quotes) {
        while (pos_ < s_.size()) {
            if (quotes && s_[pos_] == '"') {
                if (!skipQuoted()) return false;
                continue;
            }
            if (chars.find(s_[pos_]) != std::string_view::npos) return true;
            ++pos_;
        }
        return false;
    }

    // A comment or a document type, pos_ at the "!".
    bool skipSpecial() {
        if (at("!--")) {
            pos_ += 3;
            if (!findStr("-->", false)) return false;
            pos_ += 3;
            return true;
        }
        if (!at("!DOCTYPE")) return false;
        pos_ += 8;
        while (true) {
            if (!findNext(" \t\r\n[>", quotes_)) return false;
            if (s_[pos_] == '>') {
                ++pos_;
                return true;
            }
            if (s_[pos_] == '[') break;
            skipSpace();
        }
        if (!findStr("]>", quotes_)) return false;
        pos_ += 2;
        return true;
    }

    // A start or end tag, pos_ just past its "<".
    bool tag(std::string_view& name, bool& empty) {
        const std::size_t start = pos_;
        if (!findNext(" \r\n\t<>", false)) return false;
        name = s_.substr(start, pos_ - start);
        if (s_[pos_] != '>' && !findNext("<>", quotes_)) return false;
        if (s_[pos_] != '>') return false;
        empty = s_[pos_ - 1] == '/';
        if (empty && pos_ - 1 - start < name.size()) name = name.substr(0, pos_ - 1 - start);
        ++pos_;
        return true;
    }

    // The text of a leaf up to its end tag: comments and CDATA may hold
    // anything, other markup ends the reading.
    bool skipText(std::string_view name) {
        while (true) {
            std::size_t lt = s_.find('<', pos_);
            if (lt == std::string_view::npos) return false;
            pos_ = lt + 1;
            if (at("!--")) {
                pos_ += 3;
                if (!findStr("-->", false)) return false;
                pos_ += 3;
            } else if (at("![CDATA[")) {
                pos_ += 8;
                if (!findStr("]]>", false)) return false;
                pos_ += 3;
            } else if (at("/")) {
                ++pos_;
                break;
            } else {
                return false;
            }
        }
        if (!at(name)) return false;
        pos_ += name.size();
        skipSpace();
        if (pos_ >= s_.size() || s_[pos_] != '>') return false;
        ++pos_;
        return true;
    }

    std::string_view s_;
    bool quotes_;
    int max_;
    std::size_t pos_ = 0;
    int depth_ = 0;
};

// ---- binary

std::uint64_t bigEndian(const unsigned char* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

// The object graph of a binary plist, read as libplist reads it: the
// trailer's offset table gives each object's position, arrays, sets and
// dicts list the objects they hold (a dict its keys, then its values).
// libplist builds a node for every reference it follows, shared or not.
class BinaryWalk {
public:
    BinaryWalk(std::string_view s, int maxNesting, std::size_t maxObjects)
        : d_(reinterpret_cast<const unsigned char*>(s.data())),
          len_(s.size()),
          maxNesting_(maxNesting),
          maxObjects_(maxObjects) {}

    bool run() {
        constexpr std::size_t kHeader = 8, kTrailer = 32;
        if (len_ < kHeader + kTrailer) return false;
        const unsigned char* t = d_ + len_ - kTrailer;
        offsetSize_ = t[6];
        refSize_ = t[7];
        objects_ = bigEndian(t + 8, 8);
        const std::uint64_t root = bigEndian(t + 16, 8);
        table_ = bigEndian(t + 24, 8);
        const std::uint64_t dataEnd = len_ - kTrailer;
        // Wider fields than 8 bytes occur in no plist that is written.
        if (objects_ == 0 || objects_ > maxObjects_ || offsetSize_ == 0 || offsetSize_ > 8 || refSize_ == 0 ||
            refSize_ > 8 || root >= objects_ || table_ < kHeader || table_ >= dataEnd ||
            objects_ > (dataEnd - table_) / offsetSize_)
            return false;

        state_.assign(objects_, kNew);
        depth_.assign(objects_, 0);
        count_.assign(objects_, 0);
        if (!enter(root)) return false;
        while (!stack_.empty()) {
            Frame& f = stack_.back();
            if (f.next == f.refs) {
                const std::uint64_t node = f.node;
                depth_[node] = static_cast<std::uint16_t>(f.childDepth + 1);
                count_[node] = f.expanded;
                state_[node] = kDone;
                stack_.pop_back();
                if (!stack_.empty() && !addChild(stack_.back(), node)) return false;
                continue;
            }
            const std::uint64_t child = bigEndian(d_ + f.first + f.next * refSize_, refSize_);
            const bool key = f.next < f.keys;
            ++f.next;
            if (child >= objects_ || state_[child] == kOnPath) return false;  // a loop never ends
            if (key && !keyWithoutNul(child)) return false;
            if (state_[child] == kDone) {
                if (stack_.size() + depth_[child] > static_cast<std::size_t>(maxNesting_)) return false;
                if (!addChild(f, child)) return false;
                continue;
            }
            const std::size_t before = stack_.size();
            if (!enter(child)) return false;
            // A leaf is done at once; `f` is still valid as nothing was pushed.
            if (stack_.size() == before && !addChild(f, child)) return false;
        }
        return true;
    }

private:
    enum : std::uint8_t { kNew, kOnPath, kDone };
    struct Frame {
        std::uint64_t node, first, refs, next, keys;
        std::uint16_t childDepth;
        std::uint64_t expanded;
    };

    bool addChild(Frame& f, std::uint64_t child) {
        f.childDepth = std::max(f.childDepth, depth_[child]);
        f.expanded += count_[child];
        return f.expanded <= maxObjects_;
    }

    // Starts on an object: a leaf is done at once, a container goes on the path.
    bool enter(std::uint64_t index) {
        const std::uint64_t off = bigEndian(d_ + table_ + index * offsetSize_, offsetSize_);
        if (off >= table_) return false;
        const unsigned marker = d_[off];
        const unsigned type = marker >> 4;
        if (type != 0xA && type != 0xC && type != 0xD) {
            state_[index] = kDone;
            depth_[index] = 0;
            count_[index] = 1;
            return true;
        }
        std::uint64_t pos = off + 1;
        std::uint64_t size = marker & 0xF;
        if (size == 0xF) {
            if (pos >= table_ || (d_[pos] >> 4) != 0x1) return false;
            const unsigned width = 1u << (d_[pos] & 0xF);
            ++pos;
            if (width > 8 || width > table_ - pos) return false;
            size = bigEndian(d_ + pos, width);
            pos += width;
        }
        if (size > table_ - pos) return false;
        const std::uint64_t refs = type == 0xD ? 2 * size : size;
        if (refs > (len_ - pos) / refSize_) return false;
        if (stack_.size() >= static_cast<std::size_t>(maxNesting_)) return false;
        state_[index] = kOnPath;
        stack_.push_back(Frame{index, pos, refs, 0, type == 0xD ? size : 0, 0, 1});
        return true;
    }

    // libplist asserts on a dict key that holds a NUL, ASCII or UTF-16.
    bool keyWithoutNul(std::uint64_t index) const {
        const std::uint64_t off = bigEndian(d_ + table_ + index * offsetSize_, offsetSize_);
        if (off >= table_) return true;  // refused by the parser itself
        const unsigned type = d_[off] >> 4;
        if (type != 0x5 && type != 0x6) return true;
        std::uint64_t pos = off + 1, length = d_[off] & 0xF;
        if (length == 0xF) {
            if (pos >= table_ || (d_[pos] >> 4) != 0x1) return true;
            const unsigned width = 1u << (d_[pos] & 0xF);
            ++pos;
            if (width > 8 || width > table_ - pos) return true;
            length = bigEndian(d_ + pos, width);
            pos += width;
        }
        const std::uint64_t unit = type == 0x6 ? 2 : 1;
        const std::uint64_t end = pos + std::min(length, (len_ - pos) / unit) * unit;
        for (std::uint64_t i = pos; i < end; i += unit)
            if (d_[i] == 0 && (unit == 1 || d_[i + 1] == 0)) return false;
        return true;
    }

    const unsigned char* d_;
    std::size_t len_;
    int maxNesting_;
    std::size_t maxObjects_;
    unsigned offsetSize_ = 0, refSize_ = 0;
    std::uint64_t objects_ = 0, table_ = 0;
    std::vector<std::uint8_t> state_;
    std::vector<std::uint16_t> depth_;
    std::vector<std::uint64_t> count_;
    std::vector<Frame> stack_;
};

}  // namespace

bool plistWithinLimits(std::string_view bytes, int maxNesting, std::size_t maxObjects) {
    // libplist's own test for the binary form.
    if (bytes.size() >= 8 && bytes.starts_with("bplist00")) return BinaryWalk(bytes, maxNesting, maxObjects).run();
    // XML holds no NUL; libplist asserts on one in a key.
    if (bytes.find('\0') != std::string_view::npos) return false;
    return XmlWalk(bytes, true, maxNesting).run() && XmlWalk(bytes, false, maxNesting).run();
}

}  // namespace qv::detail
