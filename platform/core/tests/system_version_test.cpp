#include "qv/SystemVersion.h"

#include "TestSupport.h"

using qv::SystemVersion;
using V = std::optional<SystemVersion>;

TEST(SystemVersion, Parse) {
    const std::vector<std::pair<const char*, V>> cases = {
        {"12", SystemVersion{12, 0, 0}},
        {"22.04", SystemVersion{22, 4, 0}},
        {"3.18.4", SystemVersion{3, 18, 4}},
        {"10.15.7.1", SystemVersion{10, 15, 7}},
        {"7.9.2009a", SystemVersion{7, 9, 2009}},
        {"11.", SystemVersion{11, 0, 0}},
        {"0", SystemVersion{0, 0, 0}},
        {"", std::nullopt},
        {"rolling", std::nullopt},
        {"-1", std::nullopt},
        {" 12", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const auto& [in, expected] : cases) EXPECT_EQ(SystemVersion::parse(in), expected) << in;
}

TEST(SystemVersion, OrderAndText) {
    EXPECT_LT((SystemVersion{10, 9, 5}), (SystemVersion{10, 10, 0}));
    EXPECT_LT((SystemVersion{10, 10, 0}), (SystemVersion{11, 0, 0}));
    EXPECT_EQ((SystemVersion{22, 4, 0}).toString(), "22.4.0");
}

TEST(SystemVersion, CurrentReadsOsRelease) {
    qvtest::TempDir dir;
    const std::vector<std::pair<std::string, V>> cases = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n",
         SystemVersion{12, 0, 0}},
        {"NAME=Ubuntu\r\nVERSION_ID='22.04'\r\n", SystemVersion{22, 4, 0}},
        {"# VERSION_ID=1\nVERSION_ID=3.18.4", SystemVersion{3, 18, 4}},
        {"NAME=\"Arch Linux\"\nBUILD_ID=rolling\n", std::nullopt},
        {"VERSION_ID=\"\"\n", std::nullopt},
        {"MY_VERSION_ID=5\n", std::nullopt},
    };
    int n = 0;
    for (const auto& [text, expected] : cases) {
        auto path = dir / ("os-release" + std::to_string(n++));
        qvtest::writeFile(path, text);
        EXPECT_EQ(SystemVersion::current(path), expected) << text;
    }
    EXPECT_EQ(SystemVersion::current(dir / "missing"), std::nullopt);
}

TEST(SystemVersion, CurrentTextKeepsTheParts) {
    qvtest::TempDir dir;
    auto path = dir / "os-release";
    qvtest::writeFile(path, "NAME=Ubuntu\nVERSION_ID=\"22.04\"\n");
    EXPECT_EQ(SystemVersion::currentText(path), "22.04");
    EXPECT_EQ(SystemVersion::currentText(dir / "missing"), std::nullopt);
}
