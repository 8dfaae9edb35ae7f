#pragma once
// The wizard's XML helper: dictionaries to XML documents (over the
// library's converter), and the string and SOAP-answer helpers. Keeps no
// state; every document read is bounded as the converter reads it.

#include "qv/Value.h"

#include <pugixml.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::airwizard {

inline constexpr const char* kAPSettingRootName = "APSetting";

class QVXmlUtility {
public:
    // The dictionary as an indented XML document (version "1.0", UTF-8)
    // under `rootName`; none for no dict or something XML cannot carry.
    static std::optional<std::string> copyDictionaryToXmlDataNS(const Value& dict, std::string_view rootName);
    // The same under "APSetting".
    static std::optional<std::string> getInfoDictWithXmlData(const Value& dict);

    // The nodes named `childrenName` anywhere under the elements named
    // `parentName` that are children of /soap:Envelope/soap:Body. None when
    // there are none or a name is no XML name.
    static std::optional<std::vector<pugi::xml_node>> getResponseChildrenNodeWithName(
        const pugi::xml_document& document, std::string_view childrenName, std::string_view parentName);
    // The text of those nodes in an answer document; none when the data is
    // no well-formed document or nothing is found.
    static std::optional<std::vector<std::string>> getResponseChildrenValue(std::string_view data,
                                                                            std::string_view childrenName,
                                                                            std::string_view parentName);
    static std::optional<std::string> getResponseChildValue(std::string_view data, std::string_view childName,
                                                            std::string_view parentName);
    // Read as text: inside "<soap:Body>" ... "</soap:Body>", inside
    // "<parent" ... "</parent>", the text of "<child>" ... "</child>", as it
    // stands (not unescaped). None when a marker is missing or the data is
    // not UTF-8.
    static std::optional<std::string> getResponseChildRawValue(std::string_view data, std::string_view childName,
                                                               std::string_view parentName);

    // The text between the first start marker and the first end marker
    // after it; none when either is missing.
    static std::optional<std::string> getTagValueOfString(const std::optional<std::string>& text,
                                                          const std::optional<std::string>& targetStartTag,
                                                          const std::optional<std::string>& targetEndTag);
    // Every occurrence of `target` replaced; the text as it is when an
    // argument is missing (or the target empty).
    static std::optional<std::string> replaceString(const std::optional<std::string>& text,
                                                    const std::optional<std::string>& target,
                                                    const std::optional<std::string>& replacement);
    // The text as XML element content ("&" as "&amp;", "<" as "&lt;", ...),
    // and back. None for a text XML cannot carry, or escaped text that is
    // not well-formed element content.
    static std::optional<std::string> escapeChar(const std::optional<std::string>& text);
    static std::optional<std::string> revertEscapedChar(const std::optional<std::string>& escaped);
};

}  // namespace qv::airwizard
