#pragma once
// Property-list dictionaries to XML documents and XML back to
// dictionaries, over pugixml.
//
// Every document read is bounded: at most kMaxXMLBytes, elements nested at
// most kMaxXMLDepth deep, and no document type declaration at all, so no
// entity is ever defined, expanded or loaded from elsewhere. Only local
// files are read; nothing is fetched over a network.

#include "qv/Value.h"

#include <pugixml.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

inline constexpr std::size_t kMaxXMLBytes = 1u << 20;
inline constexpr int kMaxXMLDepth = 64;

class QVXMLConverter {
public:
    // A document with the root element `rootName`, version "1.0" and
    // encoding "UTF-8", holding each entry of `dict`. nullopt for a root or
    // key that is no XML name, a text XML cannot carry, or no dict.
    static std::optional<std::string> copyXMLWithPropertyList(const Value& dict, std::string_view rootName);

    // {root element name: its value} of the XML file at `urlString` (a
    // "file://" URL or an absolute path); none when it cannot be read or
    // breaks the bounds.
    static Value copyDictWithURLString(std::string_view urlString);
    // The same for a document in memory.
    static Value copyDictWithData(std::string_view bytes);

    // The value of a node: its child elements by name (one child: its value;
    // several of one name: an array of their values), or, without child
    // elements, its text. Attributes are not read. None past kMaxXMLDepth.
    static Value copyNodeValue(const pugi::xml_node& node);

    // Appends `value` under `parent` as elements named `tag`: a dict as one
    // element of its entries, an array as one sibling per item, any other
    // value as an element with its text. False when something could not be
    // written (the document is then incomplete).
    static bool convert(const Value& value, std::string_view tag, pugi::xml_node parent);

    // The nodes the XPath expression selects from `node`; nullopt for an
    // expression that does not compile.
    static std::optional<std::vector<pugi::xml_node>> nodesOf(const pugi::xml_node& node, std::string_view path);

    // True for a name an element may have.
    static bool isXMLName(std::string_view name);
};

// A loaded document, read the same way as the converter reads.
class QVXMLParser {
public:
    // Null when the file cannot be read or breaks the bounds.
    static std::unique_ptr<QVXMLParser> initWithURLString(std::string_view urlString);
    // `options` is reserved: only 0 is taken.
    static std::unique_ptr<QVXMLParser> initWithData(std::string_view data, unsigned options = 0);

    const pugi::xml_document& document() const { return mXmlDocument; }
    std::optional<std::vector<pugi::xml_node>> nodesOf(const pugi::xml_node& node, std::string_view path) const {
        return QVXMLConverter::nodesOf(node, path);
    }
    Value copyNodeValue(const pugi::xml_node& node) const { return QVXMLConverter::copyNodeValue(node); }

private:
    QVXMLParser() = default;
    pugi::xml_document mXmlDocument;
};

namespace xml_detail {
// Parses `bytes` into `doc` within the bounds above.
bool loadBounded(pugi::xml_document& doc, std::string_view bytes);
// The bytes of a local file named by a "file://" URL or an absolute path,
// at most `limit` of them; a regular file only.
std::optional<std::string> readLocalFile(std::string_view urlString, std::size_t limit);
}  // namespace xml_detail

}  // namespace qv
