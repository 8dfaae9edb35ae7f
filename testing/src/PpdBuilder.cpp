#include "qvtest/PpdBuilder.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace qvtest {
namespace {

std::string num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

const std::string& orName(const std::string& text, const std::string& name) { return text.empty() ? name : text; }

}  // namespace

PpdBuilder::PpdBuilder() = default;

PpdBuilder& PpdBuilder::manufacturer(std::optional<std::string> v) {
    manufacturer_ = std::move(v);
    return *this;
}
PpdBuilder& PpdBuilder::modelName(std::string v) {
    modelName_ = std::move(v);
    return *this;
}
PpdBuilder& PpdBuilder::modelNumber(std::optional<int> v) {
    modelNumber_ = v;
    return *this;
}
PpdBuilder& PpdBuilder::colorSpace(std::optional<std::string> v) {
    colorSpace_ = std::move(v);
    return *this;
}
PpdBuilder& PpdBuilder::iconPath(std::optional<std::string> v) {
    iconPath_ = std::move(v);
    return *this;
}
PpdBuilder& PpdBuilder::cupsFilter(std::string line) {
    cupsFilter_ = std::move(line);
    return *this;
}
PpdBuilder& PpdBuilder::attribute(std::string keyword, std::string value, std::string spec) {
    attributes_.push_back({std::move(keyword), std::move(spec), std::move(value)});
    return *this;
}
PpdBuilder& PpdBuilder::pageSize(PpdPageSize size) {
    sizes_.push_back(std::move(size));
    return *this;
}
PpdBuilder& PpdBuilder::pageSize(std::string name, double width, double length) {
    return pageSize(PpdPageSize{std::move(name), width, length, {0, 0, 0, 0}, {}});
}
PpdBuilder& PpdBuilder::defaultPageSize(std::string name) {
    defaultSize_ = std::move(name);
    return *this;
}
PpdBuilder& PpdBuilder::option(PpdOption opt) {
    options_.push_back(std::move(opt));
    return *this;
}
PpdBuilder& PpdBuilder::pickOne(std::string keyword, std::vector<std::string> choices, std::string defaultChoice) {
    PpdOption opt;
    opt.keyword = std::move(keyword);
    for (auto& c : choices) opt.choices.push_back({std::move(c), {}, {}});
    opt.defaultChoice = std::move(defaultChoice);
    return option(std::move(opt));
}
PpdBuilder& PpdBuilder::boolean(std::string keyword, bool defaultValue) {
    PpdOption opt;
    opt.keyword = std::move(keyword);
    opt.ui = "Boolean";
    opt.choices = {{"True", {}, {}}, {"False", {}, {}}};
    opt.defaultChoice = defaultValue ? "True" : "False";
    return option(std::move(opt));
}
PpdBuilder& PpdBuilder::customOption(std::string keyword, std::vector<PpdCustomParam> params, std::string code) {
    customs_.push_back({std::move(keyword), std::move(code), std::move(params)});
    return *this;
}

std::string PpdBuilder::text() const {
    std::ostringstream o;
    o << "*PPD-Adobe: \"4.3\"\n"
      << "*FormatVersion: \"4.3\"\n"
      << "*FileVersion: \"1.0\"\n"
      << "*LanguageVersion: English\n"
      << "*LanguageEncoding: ISOLatin1\n"
      << "*PCFileName: \"QVTEST.PPD\"\n";
    if (manufacturer_) o << "*Manufacturer: \"" << *manufacturer_ << "\"\n";
    o << "*Product: \"(" << modelName_ << ")\"\n"
      << "*ModelName: \"" << modelName_ << "\"\n"
      << "*ShortNickName: \"" << modelName_ << "\"\n"
      << "*NickName: \"" << modelName_ << "\"\n"
      << "*PSVersion: \"(3010.000) 0\"\n"
      << "*LanguageLevel: \"3\"\n"
      << "*ColorDevice: False\n"
      << "*FileSystem: False\n"
      << "*Throughput: \"1\"\n"
      << "*TTRasterizer: Type42\n"
      << "*cupsVersion: 2.4\n"
      << "*cupsFilter: \"" << cupsFilter_ << "\"\n";
    if (modelNumber_) o << "*cupsModelNumber: " << *modelNumber_ << "\n";
    if (colorSpace_) o << "*DefaultColorSpace: " << *colorSpace_ << "\n";
    if (iconPath_) o << "*APPrinterIconPath: \"" << *iconPath_ << "\"\n";
    for (const auto& a : attributes_) {
        o << "*" << a.keyword;
        if (!a.spec.empty()) o << " " << a.spec;
        o << ": \"" << a.value << "\"\n";
    }

    if (!sizes_.empty()) {
        const std::string& def = defaultSize_.empty() ? sizes_.front().name : defaultSize_;
        for (const char* kw : {"PageSize", "PageRegion"}) {
            o << "*OpenUI *" << kw << ": PickOne\n"
              << "*OrderDependency: 10 AnySetup *" << kw << "\n"
              << "*Default" << kw << ": " << def << "\n";
            for (const auto& s : sizes_) {
                o << "*" << kw << " " << s.name << "/" << orName(s.text, s.name) << ": \"<</PageSize[" << num(s.width)
                  << " " << num(s.length) << "]/ImagingBBox null>>setpagedevice\"\n";
            }
            o << "*CloseUI: *" << kw << "\n";
        }
        o << "*DefaultImageableArea: " << def << "\n";
        for (const auto& s : sizes_) {
            auto box = s.imageable;
            if (box == std::array<double, 4>{0, 0, 0, 0}) box = {0, 0, s.width, s.length};
            o << "*ImageableArea " << s.name << "/" << orName(s.text, s.name) << ": \"" << num(box[0]) << " "
              << num(box[1]) << " " << num(box[2]) << " " << num(box[3]) << "\"\n";
        }
        o << "*DefaultPaperDimension: " << def << "\n";
        for (const auto& s : sizes_) {
            o << "*PaperDimension " << s.name << "/" << orName(s.text, s.name) << ": \"" << num(s.width) << " "
              << num(s.length) << "\"\n";
        }
    }

    for (const auto& opt : options_) {
        o << "*OpenUI *" << opt.keyword << "/" << orName(opt.text, opt.keyword) << ": " << opt.ui << "\n";
        if (!opt.defaultChoice.empty()) o << "*Default" << opt.keyword << ": " << opt.defaultChoice << "\n";
        for (const auto& c : opt.choices) {
            o << "*" << opt.keyword << " " << c.name << "/" << orName(c.text, c.name) << ": \"" << c.code << "\"\n";
        }
        o << "*CloseUI: *" << opt.keyword << "\n";
    }

    for (const auto& c : customs_) {
        o << "*Custom" << c.keyword << " True: \"" << c.code << "\"\n";
        for (const auto& p : c.params) {
            o << "*ParamCustom" << c.keyword << " " << p.name << ": " << p.order << " " << p.type << " "
              << num(p.minimum) << " " << num(p.maximum) << "\n";
        }
    }
    return o.str();
}

bool PpdBuilder::writeTo(const std::string& path) const {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f << text();
    f.close();
    return bool(f);
}

}  // namespace qvtest
