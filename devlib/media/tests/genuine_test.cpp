#include "qv/media/Genuine.h"

#include "MediaTestSupport.h"
#include "qv/Locale.h"
#include "qv/media/LocaleCodes.h"

#include <optional>
#include <sstream>
#include <vector>

using qv::Value;

namespace {

class GenuineTest : public MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        qv::QVSetURLOpenerForTesting([this](std::string_view url) {
            opened.emplace_back(url);
            return openerSucceeds;
        });
        media.setGenuineMapping(Value::dict({
            {"Country", Value::dict({{"US", "usa"}, {"DE", "ger"}, {"JP", "jpn"}, {"CH", "swi"}})},
            {"Language", Value::dict({
                             {"de", Value::dict({{"DE", "DEU"}, {"CH", "DEU"}})},
                             {"en", Value::dict({{"GB", "ENG-GB"}})},
                             {"ja", Value::dict({{"JP", "JPN"}})},
                         })},
        }));
        media.write();
    }
    void TearDown() override { qv::QVSetURLOpenerForTesting({}); }

    std::string open(std::optional<std::string_view> model) {
        opened.clear();
        EXPECT_EQ(qv::QVOpenGenuineSuppliesPage(model), openerSucceeds ? 0 : 1);
        return opened.size() == 1 ? opened[0] : "<opened " + std::to_string(opened.size()) + ">";
    }

    std::vector<std::string> opened;
    bool openerSucceeds = true;
};

const std::string kPage = "http://supplies.quorvel.example/genuine/redirect/index.aspx";

TEST_F(GenuineTest, AddressOfModelCountryAndLanguage) {
    struct {
        const char* locale;
        std::optional<const char*> model;
        const char* query;
    } cases[] = {
        {"de_DE", "Quorvel KX-820W series", "?model=KX-820W&country=ger&gengo=DEU"},
        {"de_CH", "KX-800", "?model=KX-800&country=swi&gengo=DEU"},
        {"ja_JP", "  Quorvel MR-9 ", "?model=Quorvel%20MR-9&country=jpn&gengo=JPN"},
        {"ja_JP", std::nullopt, "?model=&country=jpn&gengo=JPN"},
        // English without an entry for the country reads "ENG".
        {"en_US", "A series", "?model=A&country=usa&gengo=ENG"},
        {"en_GB", "A", "?model=A&country=&gengo=ENG-GB"},
        {"fr_FR", "A", "?model=A&country=&gengo="},
        // No country code: neither value.
        {"de", "A", "?model=A&country=&gengo="},
        // Only the whole words go, and only at the ends.
        {"en_US", "Quorvel series", "?model=series&country=usa&gengo=ENG"},
        {"en_US", "QuorvelX series X", "?model=QuorvelX%20series%20X&country=usa&gengo=ENG"},
        {"en_US", "Model & Co/1", "?model=Model%20%26%20Co%2F1&country=usa&gengo=ENG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.model.value_or("(none)"));
        useLocale(c.locale);
        std::optional<std::string_view> model;
        if (c.model) model = *c.model;
        EXPECT_EQ(open(model), kPage + c.query);
    }
}

TEST_F(GenuineTest, LongAddressGoesWithoutValues) {
    useLocale("de_DE");
    std::string base = kPage + "?model=&country=ger&gengo=DEU";
    std::string fits(248 - base.size(), 'M');
    EXPECT_EQ(open(fits), kPage + "?model=" + fits + "&country=ger&gengo=DEU");
    EXPECT_EQ(open(fits + "M"), kPage + "?model=&country=&gengo=");
    // The encoded length counts: three bytes for each "&".
    EXPECT_EQ(open(std::string(fits.size() / 3 + 1, '&')), kPage + "?model=&country=&gengo=");
}

TEST_F(GenuineTest, MissingMappingStillOpensThePage) {
    media.removeItem(std::string(qvtest::media::kWizard) + "/Contents/Resources/QvGenuine.plist");
    useLocale("en_US");
    EXPECT_EQ(open("A"), kPage + "?model=A&country=&gengo=");
    EXPECT_EQ(qv::QVGenuineCopyPlist(), std::nullopt);
}

TEST_F(GenuineTest, OpenerFailureIsReported) {
    openerSucceeds = false;
    EXPECT_EQ(open("A"), kPage + "?model=A&country=usa&gengo=ENG");
}

TEST_F(GenuineTest, MappingLookUps) {
    auto mapping = qv::QVGenuineCopyPlist();
    ASSERT_TRUE(mapping);
    const Value* country = qv::QVGenuineGetValueForCKey(*mapping, "Country");
    ASSERT_NE(country, nullptr);
    EXPECT_EQ(qv::QVGenuineGetValue(*country, "DE"), &(*country)["DE"]);
    EXPECT_EQ(qv::QVGenuineGetValue(*country, "XX"), nullptr);
    EXPECT_EQ(qv::QVGenuineGetValueForCKey(*mapping, nullptr), nullptr);
    EXPECT_EQ(qv::QVGenuineGetValue(Value("no dict"), "Country"), nullptr);
}

// The diagnostic names the locale the readers take their region from, not
// what one variable of the environment says.
TEST_F(GenuineTest, CurrentLocaleLineShowsTheLocaleTheReadersUse) {
    using Opt = std::optional<std::string>;
    struct Row {
        Opt language, lcAll, lcMessages, lang;
    };
    const std::vector<Row> rows = {
        {"ja", std::nullopt, std::nullopt, "de_DE.UTF-8"},
        {"zh_TW:ja", "fr_FR.UTF-8", "it_IT", "de_DE"},
        {"ja", "!!!", std::nullopt, "de_DE"},  // a name that is no locale stands for en_US
        {std::nullopt, ".UTF-8", std::nullopt, std::nullopt},
        {"ko", "", "", "C"},
    };
    for (const Row& r : rows) {
        qvtest::ScopedEnv language("LANGUAGE", r.language), lcAll("LC_ALL", r.lcAll),
            lcMessages("LC_MESSAGES", r.lcMessages), lang("LANG", r.lang);
        const qv::LocaleCodes codes = qv::currentLocaleCodes();
        std::ostringstream line;
        qv::QVShowCurrentLocale(line);
        EXPECT_EQ(line.str().rfind("Identifier:" + qv::Locale::current() + "\t CountryCode:" + codes.country +
                                       "\t LanguageCode:" + codes.language + "\t DisplayName:",
                                   0),
                  0u)
            << line.str();
    }
}

TEST_F(GenuineTest, LocaleDiagnostics) {
    std::ostringstream current;
    {
        qvtest::ScopedEnv lcAll("LC_ALL", "zh_Hant_TW");
        qv::QVShowCurrentLocale(current);
    }
    EXPECT_EQ(current.str().rfind("Identifier:zh_Hant_TW\t CountryCode:TW\t LanguageCode:zh\t DisplayName:", 0), 0u)
        << current.str();

    std::ostringstream all;
    qvtest::ScopedEnv lcAll("LC_ALL", "C");  // the listing program's own locale
    qv::QVShowAllLocales(all);
    std::string text = all.str();
    ASSERT_EQ(text.rfind("All locales for which locale data is available.\nAll locales are follows:\n", 0), 0u);
    // Every computer has the C locale.
    EXPECT_NE(text.find("1\t kCFLocaleIdentifier:"), std::string::npos) << text;
    EXPECT_NE(text.find("\t kCFLocaleIdentifier:en_US\t kCFLocaleCountryCode:US\t kCFLocaleLanguageCode:en\t "
                        "kCFLocaleScriptCode:\t DisplayName:"),
              std::string::npos)
        << text;
}

}  // namespace
