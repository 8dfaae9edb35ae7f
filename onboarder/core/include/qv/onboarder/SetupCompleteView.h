#pragma once
// The completion page, and the menu entry of the maker's scan utility that
// the wizard adds once at start-up when the media carries a scanner package.
//
// The entry is a desktop entry, <user data>/applications/com.quorvel.Dashwell.desktop,
// made from the wizard bundle's resource AddToDock_DW2_Info.desktop: a
// template whose "@DASHWELL_EXEC@" becomes the utility's quoted program
// path. It is written atomically, and added to the desktop's favourites
// where the desktop keeps such a list: GNOME's org.gnome.shell
// favorite-apps, only when `gsettings list-schemas` names that schema.
// Nothing is restarted: a desktop picks a new entry up by itself.

#include "qv/onboarder/Pages.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::onboarder {

inline constexpr const char* kDockEntryResource = "AddToDock_DW2_Info";
inline constexpr const char* kDockEntryResourceType = "desktop";
inline constexpr const char* kDockEntryFileName = "com.quorvel.Dashwell.desktop";
inline constexpr const char* kDockEntryExecMarker = "@DASHWELL_EXEC@";

class SetupCompleteView final : public OnboarderPage {
public:
    using OnboarderPage::OnboarderPage;
    Page page() const override { return Page::SetupCompleteView; }
    PageContent content() override;
    // Not sent by the flow.
    void sendLog() override;

    // Adds the scan utility's entry when the utility qualifies and has none.
    // True when an entry was written.
    static bool addToDock();
    // The utility is installed with a version of at least 2.10 in the
    // sense below.
    static bool isDashwellAPP();
    // The first number greater than 1 and the second greater than 9; a
    // missing or non-numeric part counts 0 ("2" is 2.0).
    static bool isQualifyingVersion(std::string_view version);
    static bool isDashwellIconInDock();
    // Writes the entry from the template; false, with nothing changed, when
    // the template or the utility's program is missing or the write fails.
    static bool addDW2IconToDock();

    // <printers folder>/Quorvel/Utilities/Dashwell/Dashwell.app
    static std::filesystem::path dashwellPath();
    // <user data>/applications/com.quorvel.Dashwell.desktop
    static std::filesystem::path dockEntryPath();
    // The template filled in: the program path quoted as a desktop entry's
    // Exec value wants it. None for a path a desktop entry cannot hold.
    static std::optional<std::string> fillDockEntry(std::string_view templ, const std::filesystem::path& program);
    // A GVariant list of strings as `gsettings get` prints it, with `entry`
    // appended; none when the text is no such list or already holds it.
    static std::optional<std::string> appendFavourite(std::string_view list, std::string_view entry);
};

}  // namespace qv::onboarder
