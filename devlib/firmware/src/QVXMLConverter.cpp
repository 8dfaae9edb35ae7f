#include "qv/firmware/QVXMLConverter.h"

#include "qv/PercentEscape.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <map>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

// Code points XML 1.0 lets a document carry.
bool isXMLText(std::string_view s) {
    if (!isValidUtf8(s)) return false;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::uint32_t cp;
        std::size_t n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if (c < 0xE0) {
            cp = c & 0x1F;
            n = 2;
        } else if (c < 0xF0) {
            cp = c & 0x0F;
            n = 3;
        } else {
            cp = c & 0x07;
            n = 4;
        }
        for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += n;
        if (cp < 0x20 && cp != 0x9 && cp != 0xA && cp != 0xD) return false;
        if (cp == 0xFFFE || cp == 0xFFFF) return false;
    }
    return true;
}

// How a value other than a container or text shows as text, in the forms
// the property-list objects describe themselves.
std::string textOf(const Value& value) {
    switch (value.type()) {
    case Value::Type::Bool: return value.asBool() ? "1" : "0";
    case Value::Type::Int: return std::to_string(value.asInt());
    case Value::Type::Double: {
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, value.asDouble());
        return std::string(buf, r.ptr);
    }
    case Value::Type::Data: {
        static const char* hex = "0123456789abcdef";
        std::string out = "<";
        const auto& bytes = value.asData();
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (i > 0 && i % 4 == 0) out += ' ';
            out += hex[bytes[i] >> 4];
            out += hex[bytes[i] & 0xF];
        }
        return out + ">";
    }
    case Value::Type::Date: {
        const std::time_t t = std::chrono::system_clock::to_time_t(value.asDate().toSystemTime());
        std::tm tm{};
        gmtime_r(&t, &tm);
        char buf[64];
        std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
        return buf;
    }
    case Value::Type::String: return value.asString();
    default: return {};
    }
}

std::string textOfElement(const pugi::xml_node& node) {
    std::string text;
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
    return text;
}

Value nodeValue(const pugi::xml_node& node, int depth, bool& ok) {
    if (depth > kMaxXMLDepth) {
        ok = false;
        return {};
    }
    // Children grouped by name, in the order each name first appears.
    std::vector<std::pair<std::string, std::vector<Value>>> groups;
    std::map<std::string, std::size_t, std::less<>> index;
    for (pugi::xml_node child : node.children()) {
        if (child.type() != pugi::node_element) continue;
        Value v = nodeValue(child, depth + 1, ok);
        if (!ok) return {};
        auto [it, added] = index.try_emplace(child.name(), groups.size());
        if (added) groups.emplace_back(child.name(), std::vector<Value>{});
        groups[it->second].second.push_back(std::move(v));
    }
    if (groups.empty()) return Value(textOfElement(node));
    Value dict = Value::dict();
    for (auto& [name, values] : groups) {
        if (values.size() == 1)
            dict.set(name, std::move(values.front()));
        else
            dict.set(name, Value(Value::Array(std::make_move_iterator(values.begin()),
                                              std::make_move_iterator(values.end()))));
    }
    return dict;
}

// The deepest element nesting of the document, walked without recursion.
int depthOf(const pugi::xml_node& root) {
    int deepest = 0, depth = 0;
    pugi::xml_node n = root.first_child();
    while (n && n != root) {
        if (n.type() == pugi::node_element) deepest = std::max(deepest, depth + 1);
        if (n.first_child()) {
            n = n.first_child();
            ++depth;
            continue;
        }
        while (n != root && !n.next_sibling()) {
            n = n.parent();
            --depth;
        }
        if (n != root) n = n.next_sibling();
    }
    return deepest;
}

}  // namespace

bool QVXMLConverter::isXMLName(std::string_view name) {
    if (name.empty() || !isValidUtf8(name)) return false;
    auto startChar = [](unsigned char c) { return std::isalpha(c) || c == '_' || c == ':' || c >= 0x80; };
    if (!startChar(static_cast<unsigned char>(name[0]))) return false;
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (!startChar(c) && !std::isdigit(c) && c != '-' && c != '.') return false;
    }
    return true;
}

bool QVXMLConverter::convert(const Value& value, std::string_view tag, pugi::xml_node parent) {
    if (value.isNone()) return true;
    if (value.isArray()) {
        for (const Value& item : value.asArray())
            if (!convert(item, tag, parent)) return false;
        return true;
    }
    if (!isXMLName(tag)) return false;
    pugi::xml_node element = parent.append_child(std::string(tag).c_str());
    if (!element) return false;
    if (value.isDict()) {
        for (const auto& [key, item] : value.asDict())
            if (!convert(item, key, element)) return false;
        return true;
    }
    const std::string text = textOf(value);
    if (!isXMLText(text)) return false;
    return text.empty() || element.append_child(pugi::node_pcdata).set_value(text.c_str());
}

std::optional<std::string> QVXMLConverter::copyXMLWithPropertyList(const Value& dict, std::string_view rootName) {
    if (!dict.isDict() || !isXMLName(rootName)) return std::nullopt;
    pugi::xml_document doc;
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = doc.append_child(std::string(rootName).c_str());
    for (const auto& [key, value] : dict.asDict())
        if (!convert(value, key, root)) return std::nullopt;
    struct Writer : pugi::xml_writer {
        std::string out;
        void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
    } writer;
    doc.save(writer, "  ", pugi::format_default, pugi::encoding_utf8);
    return std::move(writer.out);
}

Value QVXMLConverter::copyNodeValue(const pugi::xml_node& node) {
    bool ok = true;
    int depth = 0;
    for (pugi::xml_node p = node.parent(); p; p = p.parent()) ++depth;
    Value v = nodeValue(node, depth, ok);
    return ok ? v : Value();
}

std::optional<std::vector<pugi::xml_node>> QVXMLConverter::nodesOf(const pugi::xml_node& node, std::string_view path) {
    try {
        const pugi::xpath_query query(std::string(path).c_str());
        if (!query) return std::nullopt;
        std::vector<pugi::xml_node> nodes;
        for (const pugi::xpath_node& x : query.evaluate_node_set(node))
            if (x.node()) nodes.push_back(x.node());
        return nodes;
    } catch (...) {
        // pugixml reports a bad expression (or no memory) by throwing.
        return std::nullopt;
    }
}

Value QVXMLConverter::copyDictWithData(std::string_view bytes) {
    pugi::xml_document doc;
    if (!xml_detail::loadBounded(doc, bytes)) return {};
    Value v = copyNodeValue(doc);
    return v.isDict() ? v : Value();
}

Value QVXMLConverter::copyDictWithURLString(std::string_view urlString) {
    const auto bytes = xml_detail::readLocalFile(urlString, kMaxXMLBytes);
    if (!bytes) return {};
    return copyDictWithData(*bytes);
}

std::unique_ptr<QVXMLParser> QVXMLParser::initWithURLString(std::string_view urlString) {
    const auto bytes = xml_detail::readLocalFile(urlString, kMaxXMLBytes);
    if (!bytes) return nullptr;
    return initWithData(*bytes);
}

std::unique_ptr<QVXMLParser> QVXMLParser::initWithData(std::string_view data, unsigned options) {
    if (options != 0) return nullptr;
    std::unique_ptr<QVXMLParser> parser(new QVXMLParser());
    if (!xml_detail::loadBounded(parser->mXmlDocument, data)) return nullptr;
    return parser;
}

namespace xml_detail {

bool loadBounded(pugi::xml_document& doc, std::string_view bytes) {
    if (bytes.size() > kMaxXMLBytes) return false;
    // No document type, so no entity can be declared: nothing to expand,
    // nothing to load from outside.
    if (bytes.find("<!DOCTYPE") != std::string_view::npos) return false;
    const unsigned options = pugi::parse_default | pugi::parse_doctype;
    const pugi::xml_parse_result r = doc.load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_utf8);
    if (!r) return false;
    // One root element, as a well-formed document has; pugixml takes more.
    int roots = 0;
    for (pugi::xml_node n : doc.children()) {
        if (n.type() == pugi::node_doctype) return false;
        if (n.type() == pugi::node_element) ++roots;
    }
    if (roots != 1) return false;
    return depthOf(doc) <= kMaxXMLDepth;
}

std::optional<std::string> readLocalFile(std::string_view urlString, std::size_t limit) {
    std::string path;
    constexpr std::string_view kFileScheme = "file://";
    if (urlString.substr(0, kFileScheme.size()) == kFileScheme) {
        std::string_view rest = urlString.substr(kFileScheme.size());
        if (rest.substr(0, 9) == "localhost") rest.remove_prefix(9);
        if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
        const auto decoded = percentUnescape(rest);
        if (!decoded) return std::nullopt;
        path = *decoded;
    } else {
        path = std::string(urlString);
    }
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    // Never blocks on a FIFO; only a regular file is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= limit) {
        std::string bytes;
        char buf[16384];
        bool failed = false;
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0) {
                failed = true;
                break;
            }
            if (n == 0) break;
            if (bytes.size() + static_cast<std::size_t>(n) > limit) {
                failed = true;  // grew while read
                break;
            }
            bytes.append(buf, static_cast<std::size_t>(n));
        }
        if (!failed) out = std::move(bytes);
    }
    ::close(fd);
    return out;
}

}  // namespace xml_detail

}  // namespace qv
