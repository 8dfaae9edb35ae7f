// PPD fixtures that libcups opens: a valid minimal header plus whatever a test
// sets. Each setter returns the builder so a fixture reads as one expression.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace qvtest {

struct PpdChoice {
    std::string name;
    std::string text;  // display text; the name when empty
    std::string code;  // invocation code, written between quotes
};

struct PpdOption {
    std::string keyword;
    std::string text;                // display text; the keyword when empty
    std::string ui = "PickOne";      // PickOne, PickMany or Boolean
    std::vector<PpdChoice> choices;  // may be empty
    std::string defaultChoice;       // *Default<keyword>; none written when empty
};

struct PpdCustomParam {
    std::string name;  // e.g. "Density"
    int order = 1;
    std::string type = "int";  // int, real, points, string, ...
    double minimum = 0, maximum = 0;
};

struct PpdPageSize {
    std::string name;                             // e.g. "A4"
    double width = 0, length = 0;                 // points
    std::array<double, 4> imageable{0, 0, 0, 0};  // left, bottom, right, top; all 0: full page
    std::string text;                             // display text; the name when empty
};

class PpdBuilder {
public:
    PpdBuilder();

    // Header values; nullopt leaves the line out.
    PpdBuilder& manufacturer(std::optional<std::string> v);  // default "Quorvel"
    PpdBuilder& modelName(std::string v);                    // also Product, NickName, ...
    PpdBuilder& modelNumber(std::optional<int> v);           // *cupsModelNumber; default none
    PpdBuilder& colorSpace(std::optional<std::string> v);    // *DefaultColorSpace; default "Gray"
    PpdBuilder& iconPath(std::optional<std::string> v);      // *APPrinterIconPath; default none
    PpdBuilder& cupsFilter(std::string line);                // the *cupsFilter value, without quotes

    // *Keyword: "value", or *Keyword spec: "value" when spec is given.
    PpdBuilder& attribute(std::string keyword, std::string value, std::string spec = {});

    // PageSize, PageRegion, ImageableArea and PaperDimension entries, in the
    // order added. The first added is the default unless defaultPageSize says.
    PpdBuilder& pageSize(PpdPageSize size);
    PpdBuilder& pageSize(std::string name, double width, double length);
    PpdBuilder& defaultPageSize(std::string name);

    PpdBuilder& option(PpdOption opt);
    PpdBuilder& pickOne(std::string keyword, std::vector<std::string> choices, std::string defaultChoice);
    PpdBuilder& boolean(std::string keyword, bool defaultValue);

    // *Custom<keyword> True: "code" and one *ParamCustom<keyword> line per
    // parameter; no parameters is allowed.
    PpdBuilder& customOption(std::string keyword, std::vector<PpdCustomParam> params, std::string code = "pop");

    std::string text() const;
    bool writeTo(const std::string& path) const;

private:
    std::optional<std::string> manufacturer_ = "Quorvel";
    std::string modelName_ = "Quorvel QL-1000";
    std::optional<int> modelNumber_;
    std::optional<std::string> colorSpace_ = "Gray";
    std::optional<std::string> iconPath_;
    std::string cupsFilter_ = "application/vnd.cups-raster 0 RasterFilter";
    struct Attr {
        std::string keyword, spec, value;
    };
    std::vector<Attr> attributes_;
    std::vector<PpdPageSize> sizes_;
    std::string defaultSize_;
    std::vector<PpdOption> options_;
    struct Custom {
        std::string keyword, code;
        std::vector<PpdCustomParam> params;
    };
    std::vector<Custom> customs_;
};

}  // namespace qvtest
