#include "qv/airwizard/QVXmlUtility.h"

#include "qv/PercentEscape.h"
#include "qv/firmware/QVXMLConverter.h"

namespace qv::airwizard {

namespace {

constexpr std::string_view kTmpTag = "TmpTag";

// Every text below the node, in document order, as an element's string
// value reads.
std::string textBelow(const pugi::xml_node& node) {
    std::string text;
    for (pugi::xml_node n = node.first_child(); n;) {
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) text += n.value();
        if (n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n != node && !n.next_sibling()) n = n.parent();
        if (n == node) break;
        n = n.next_sibling();
    }
    return text;
}

struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

}  // namespace

std::optional<std::string> QVXmlUtility::copyDictionaryToXmlDataNS(const Value& dict, std::string_view rootName) {
    // The converter's output is indented, one element per line.
    return QVXMLConverter::copyXMLWithPropertyList(dict, rootName);
}

std::optional<std::string> QVXmlUtility::getInfoDictWithXmlData(const Value& dict) {
    return copyDictionaryToXmlDataNS(dict, kAPSettingRootName);
}

std::optional<std::vector<pugi::xml_node>> QVXmlUtility::getResponseChildrenNodeWithName(
    const pugi::xml_document& document, std::string_view childrenName, std::string_view parentName) {
    // The names go into an XPath expression: only names, never expressions.
    if (!QVXMLConverter::isXMLName(childrenName) || !QVXMLConverter::isXMLName(parentName)) return std::nullopt;
    const auto bodies = QVXMLConverter::nodesOf(document, "/soap:Envelope/soap:Body");
    if (!bodies) return std::nullopt;
    std::vector<pugi::xml_node> found;
    for (const pugi::xml_node& body : *bodies) {
        for (pugi::xml_node parent : body.children()) {
            if (parent.type() != pugi::node_element || parentName != parent.name()) continue;
            const auto nodes = QVXMLConverter::nodesOf(parent, ".//" + std::string(childrenName));
            if (nodes) found.insert(found.end(), nodes->begin(), nodes->end());
        }
    }
    if (found.empty()) return std::nullopt;
    return found;
}

std::optional<std::vector<std::string>> QVXmlUtility::getResponseChildrenValue(std::string_view data,
                                                                               std::string_view childrenName,
                                                                               std::string_view parentName) {
    const auto parser = QVXMLParser::initWithData(data);
    if (!parser) return std::nullopt;
    const auto nodes = getResponseChildrenNodeWithName(parser->document(), childrenName, parentName);
    if (!nodes) return std::nullopt;
    std::vector<std::string> values;
    for (const pugi::xml_node& n : *nodes) values.push_back(textBelow(n));
    return values;
}

std::optional<std::string> QVXmlUtility::getResponseChildValue(std::string_view data, std::string_view childName,
                                                               std::string_view parentName) {
    auto values = getResponseChildrenValue(data, childName, parentName);
    if (!values || values->empty()) return std::nullopt;
    return std::move(values->front());
}

std::optional<std::string> QVXmlUtility::getResponseChildRawValue(std::string_view data, std::string_view childName,
                                                                  std::string_view parentName) {
    if (!isValidUtf8(data)) return std::nullopt;
    const std::string parent(parentName), child(childName);
    const auto body = getTagValueOfString(std::string(data), std::string("<soap:Body>"), std::string("</soap:Body>"));
    const auto inParent = getTagValueOfString(body, "<" + parent, "</" + parent + ">");
    return getTagValueOfString(inParent, "<" + child + ">", "</" + child + ">");
}

std::optional<std::string> QVXmlUtility::getTagValueOfString(const std::optional<std::string>& text,
                                                             const std::optional<std::string>& targetStartTag,
                                                             const std::optional<std::string>& targetEndTag) {
    if (!text || !targetStartTag || !targetEndTag) return std::nullopt;
    const std::size_t start = text->find(*targetStartTag);
    if (start == std::string::npos) return std::nullopt;
    const std::size_t from = start + targetStartTag->size();
    const std::size_t end = text->find(*targetEndTag, from);
    if (end == std::string::npos) return std::nullopt;
    return text->substr(from, end - from);
}

std::optional<std::string> QVXmlUtility::replaceString(const std::optional<std::string>& text,
                                                       const std::optional<std::string>& target,
                                                       const std::optional<std::string>& replacement) {
    if (!text || !target || !replacement || target->empty()) return text;
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = text->find(*target, from)) != std::string::npos; from = at + target->size()) {
        out.append(*text, from, at - from);
        out += *replacement;
    }
    out.append(*text, from, std::string::npos);
    return out;
}

std::optional<std::string> QVXmlUtility::escapeChar(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    if (text->empty()) return std::string();
    // The converter checks that XML can carry the text and writes it as
    // element content; what stands between the tags is the escaped form.
    pugi::xml_document doc;
    if (!QVXMLConverter::convert(Value(*text), kTmpTag, doc)) return std::nullopt;
    StringWriter writer;
    doc.first_child().print(writer, "", pugi::format_raw, pugi::encoding_utf8);
    const std::string open = "<" + std::string(kTmpTag) + ">", close = "</" + std::string(kTmpTag) + ">";
    return getTagValueOfString(writer.out, open, close);
}

std::optional<std::string> QVXmlUtility::revertEscapedChar(const std::optional<std::string>& escaped) {
    if (!escaped) return std::nullopt;
    const std::string document = "<" + std::string(kTmpTag) + ">" + *escaped + "</" + std::string(kTmpTag) + ">";
    const auto parser = QVXMLParser::initWithData(document);
    if (!parser) return std::nullopt;
    const pugi::xml_node root = parser->document().document_element();
    if (kTmpTag != root.name()) return std::nullopt;
    return textBelow(root);
}

}  // namespace qv::airwizard
