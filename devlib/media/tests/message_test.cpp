#include "qv/media/CommonMessage.h"

#include "qv/Locale.h"

#include "MediaTestSupport.h"

using qv::CommonMessage;

namespace {

class MessageTest : public MediaTest {};

TEST_F(MessageTest, LooksUpTheUsersLanguage) {
    media.setMessage("en", "MSG_WELCOME", "Welcome to \"%@\"\nsetup")
        .setMessage("ja", "MSG_WELCOME", "ようこそ 𝄞")
        .setMessage("de", "BTN_OK", "Gut");
    media.write();
    struct {
        const char* locale;
        const char* key;
        const char* expected;
    } cases[] = {
        {"en_US", "BTN_CANCEL", "Cancel"},
        {"en_US", "MSG_WELCOME", "Welcome to \"%@\"\nsetup"},
        {"ja_JP", "BTN_CANCEL", "キャンセル"},  // the UTF-16 table
        {"ja_JP", "MSG_WELCOME", "ようこそ 𝄞"},
        // A language the bundle lacks, or a key its table lacks, falls to English.
        {"fr_FR", "BTN_CANCEL", "Cancel"},
        {"de_DE", "BTN_CANCEL", "Cancel"},
        {"de_DE", "BTN_OK", "Gut"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.key);
        useLocale(c.locale);
        EXPECT_EQ(CommonMessage::localizedStringForKey(c.key, "default"), c.expected);
    }
}

TEST_F(MessageTest, DefaultsWhenTheKeyOrBundleIsMissing) {
    media.write();
    EXPECT_EQ(CommonMessage::localizedStringForKey("BTN_NONE", "None"), "None");
    // No default: the key stands for itself, as a bundle look-up gives it.
    EXPECT_EQ(CommonMessage::localizedStringForKey("BTN_NONE", ""), "BTN_NONE");
    EXPECT_EQ(CommonMessage::localizedStringForKey("BTN_OK", "x", "Other"), "x");

    media.removeItem(qvtest::media::kMessageBundle);
    EXPECT_EQ(CommonMessage::localizedStringForKey("BTN_CANCEL", "Cancel (default)"), "Cancel (default)");
    EXPECT_EQ(CommonMessage::localizedStringForKey("BTN_CANCEL", ""), "");
}

TEST_F(MessageTest, MalformedTableFallsBackAsAWhole) {
    media.write();
    useLocale("ja_JP");
    media.writeFile(std::string(qvtest::media::kMessageBundle) + "/Contents/Resources/ja.lproj/Localizable.strings",
                    "\"BTN_CANCEL\" = \"broken");
    EXPECT_EQ(CommonMessage::localizedStringForKey("BTN_CANCEL", "x"), "Cancel");
}

TEST_F(MessageTest, NamedTable) {
    media.write();
    media.writeFile(std::string(qvtest::media::kMessageBundle) + "/Contents/Resources/en.lproj/Setup.strings",
                    "\"BTN_OK\" = \"Done\";");
    EXPECT_EQ(CommonMessage::localizedStringForKey("BTN_OK", "x", "Setup"), "Done");
    EXPECT_EQ(CommonMessage::localizedStringForKey("BTN_OK", "x"), "OK");
}

// The launcher at the media root finds the same bundle in its own form.
TEST_F(MessageTest, LauncherForm) {
    media.setMessage("en", "BTN_OK", "Launcher OK");
    media.write();
    runAsLauncher();
    CommonMessage::setPathForm(qv::MediaPathForm::MediaRoot);
    EXPECT_EQ(CommonMessage::localizedStringForKey("BTN_OK", "x"), "Launcher OK");
    CommonMessage::setPathForm(qv::MediaPathForm::MacPkg);
}

TEST_F(MessageTest, FixtureWritesJapaneseAsUtf16WithBom) {
    media.write();
    std::string bytes;
    {
        std::FILE* f = std::fopen(
            media.path(std::string(qvtest::media::kMessageBundle) + "/Contents/Resources/ja.lproj/Localizable.strings")
                .c_str(),
            "rb");
        ASSERT_NE(f, nullptr);
        char buf[4];
        std::size_t n = std::fread(buf, 1, sizeof buf, f);
        std::fclose(f);
        bytes.assign(buf, n);
    }
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE/\0", 4));
}

}  // namespace
