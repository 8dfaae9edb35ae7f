#include "qv/Locale.h"

#include "TestSupport.h"

using qv::Locale;
using qvtest::ScopedEnv;
using Names = std::vector<std::string>;

namespace {

using Opt = std::optional<std::string>;

// The four variables of one row; unset where nullopt.
struct LocaleEnv {
    ScopedEnv language, lcAll, lcMessages, lang;
    LocaleEnv(Opt language_, Opt lcAll_, Opt lcMessages_, Opt lang_)
        : language("LANGUAGE", std::move(language_)),
          lcAll("LC_ALL", std::move(lcAll_)),
          lcMessages("LC_MESSAGES", std::move(lcMessages_)),
          lang("LANG", std::move(lang_)) {}
};

class LocaleTest : public ::testing::Test {
protected:
    void TearDown() override { Locale::setPreferredLanguages({}); }
};

}  // namespace

TEST_F(LocaleTest, Normalize) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"de_DE.UTF-8", "de_DE"},
        {"de-de", "de_DE"},
        {"de_DE@euro", "de_DE"},
        {"ja_JP.eucJP", "ja_JP"},
        {"C", "en_US"},
        {"POSIX", "en_US"},
        {"", "en_US"},
        {"C.UTF-8", "en_US"},
        {"zh-Hant-TW", "zh_Hant_TW"},
        {"zh_hans", "zh_Hans"},
        {"pt-BR", "pt_BR"},
        {"es_419", "es_419"},
        {"ja", "ja"},
        {"Japanese", "ja"},
        {"german", "de"},
        {"../etc", ""},
        {"1234", ""},
        {"x", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Locale::normalize(in), out) << in;
}

TEST_F(LocaleTest, CurrentTakesLcAllThenLcMessagesThenLang) {
    struct Row {
        Opt lcAll, lcMessages, lang;
        const char* expected;
    };
    const std::vector<Row> rows = {
        {"fr_FR.UTF-8", "de_DE", "ja_JP", "fr_FR"},
        {std::nullopt, "de_DE.UTF-8", "ja_JP", "de_DE"},
        {"", "", "ja_JP.UTF-8", "ja_JP"},  // empty counts as unset
        {std::nullopt, std::nullopt, "C", "en_US"},
        {std::nullopt, std::nullopt, "POSIX", "en_US"},
        {std::nullopt, std::nullopt, std::nullopt, "en_US"},
        {std::nullopt, std::nullopt, "!!!", "en_US"},
    };
    for (const auto& r : rows) {
        LocaleEnv env("it", r.lcAll, r.lcMessages, r.lang);  // LANGUAGE never counts here
        EXPECT_EQ(Locale::current(), r.expected) << r.expected;
    }
}

TEST_F(LocaleTest, PreferredLanguagesFromEnvironment) {
    struct Row {
        Opt language, lcAll, lcMessages, lang;
        Names expected;
    };
    const std::vector<Row> rows = {
        {std::nullopt, std::nullopt, std::nullopt, "ja_JP.UTF-8", {"ja_JP", "ja"}},
        {"fr:de_AT", std::nullopt, std::nullopt, "ja_JP.UTF-8", {"fr", "de_AT", "de", "ja_JP", "ja"}},
        {"de_DE:de", "de_DE.UTF-8", std::nullopt, std::nullopt, {"de_DE", "de"}},
        {"::pt-BR:", std::nullopt, "es_ES", "C", {"pt_BR", "pt", "es_ES", "es"}},
        {"zh_TW", std::nullopt, std::nullopt, "C", {"zh_TW", "zh_Hant", "en_US", "en"}},
        {"", std::nullopt, std::nullopt, std::nullopt, {"en_US", "en"}},
        {"bad!:it", std::nullopt, std::nullopt, "POSIX", {"it", "en_US", "en"}},
    };
    for (const auto& r : rows) {
        LocaleEnv env(r.language, r.lcAll, r.lcMessages, r.lang);
        EXPECT_EQ(Locale::preferredLanguages(), r.expected) << r.language.value_or("(unset)");
    }
}

TEST_F(LocaleTest, OverrideTakesPrecedenceUntilCleared) {
    LocaleEnv env("fr", std::nullopt, std::nullopt, "ja_JP.UTF-8");
    Locale::setPreferredLanguages({"de_DE.UTF-8"});
    EXPECT_EQ(Locale::preferredLanguages(), (Names{"de_DE", "de"}));
    Locale::setPreferredLanguages({"ja", "nonsense!", "en-GB"});
    EXPECT_EQ(Locale::preferredLanguages(), (Names{"ja", "en_GB", "en"}));
    EXPECT_EQ(Locale::current(), "ja_JP");  // the override is about languages only
    Locale::setPreferredLanguages({});
    EXPECT_EQ(Locale::preferredLanguages(), (Names{"fr", "ja_JP", "ja"}));
}

TEST_F(LocaleTest, MatchLocalization) {
    struct Row {
        const char* what;
        Names available, preferred;
        const char* devRegion;
        Opt expected;
    };
    const Names iso = {"Base", "de", "en", "fr", "ja", "pt_BR", "pt_PT", "zh_CN", "zh_TW"};
    const Names english = {"Dutch", "English", "French", "German", "Italian", "Japanese", "Spanish"};
    const std::vector<Row> rows = {
        {"exact", iso, {"ja"}, "en", "ja"},
        {"region dropped", iso, {"ja_JP"}, "en", "ja"},
        {"hyphen form", iso, {"pt-BR"}, "en", "pt_BR"},
        {"exact region beats other region", iso, {"pt_PT"}, "en", "pt_PT"},
        {"other region when no better", iso, {"pt"}, "en", "pt_BR"},
        {"Chinese by region", iso, {"zh_HK"}, "en", "zh_TW"},
        {"Chinese by script", iso, {"zh_Hans"}, "en", "zh_CN"},
        {"Chinese scripts never mix", {"en", "zh_TW"}, {"zh_CN"}, "en", "en"},
        {"first preferred that matches", iso, {"ko", "fr_CA", "de"}, "en", "fr"},
        {"English names", english, {"ja_JP"}, "English", "Japanese"},
        {"English names German", english, {"de_AT", "ja"}, "English", "German"},
        {"English names Dutch", english, {"nl"}, "English", "Dutch"},
        {"English Chinese names", {"English", "SimpChinese", "TradChinese"}, {"zh_TW"}, "English", "TradChinese"},
        {"development region", {"de", "fr"}, {"ja"}, "fr", "fr"},
        {"development region as English name", {"English", "German"}, {"ja"}, "English", "English"},
        {"then en", {"de", "en"}, {"ja"}, "es", "en"},
        {"then English", {"de", "English"}, {"ja"}, "", "English"},
        {"then Base", {"Base", "de"}, {"ja"}, "es", "Base"},
        {"nothing", {"de", "fr"}, {"ja"}, "es", std::nullopt},
        {"no folders", {}, {"ja"}, "en", std::nullopt},
    };
    for (const auto& r : rows)
        EXPECT_EQ(Locale::matchLocalization(r.available, r.preferred, r.devRegion), r.expected) << r.what;
}

TEST_F(LocaleTest, LocalizationOrderListsEachCandidateOnce) {
    const Names available = {"Base", "de", "en", "ja", "zh_CN"};
    EXPECT_EQ(Locale::localizationOrder(available, {"ja_JP", "ja", "de_CH", "ko"}, "en"),
              (Names{"ja", "de", "en", "Base"}));
    EXPECT_EQ(Locale::localizationOrder(available, {"en"}, "en"), (Names{"en", "Base"}));
    EXPECT_EQ(Locale::localizationOrder({"Japanese", "ja"}, {"ja"}, "en"), (Names{"Japanese"}));
}
