#pragma once
// The one place that maps the platform's folders to this system's.
//
//   user Caches            $XDG_CACHE_HOME, else ~/.cache
//   user Preferences       $XDG_CONFIG_HOME, else ~/.config
//   user data              $XDG_DATA_HOME, else ~/.local/share (menu entries)
//   library root           $QV_LIBRARY_ROOT, else the root chosen at build time
//     printers folder      <root>/Printers
//     computer Caches      <root>/Caches when $QV_LIBRARY_ROOT is set, else the
//                          folder chosen at build time (/var/cache/quorvel)
//     computer Preferences <root>/Preferences when $QV_LIBRARY_ROOT is set, else
//                          the folder chosen at build time (/etc/quorvel)
//     Applications         <root>/Applications
//   removable volumes      /media/$USER and /run/media/$USER
//
// Empty variables count as unset; relative XDG values are ignored, as the
// XDG base-directory rules say.

#include <filesystem>
#include <string_view>
#include <vector>

namespace qv {

class Paths {
public:
    // $HOME, else the home folder of the user's password entry, else "/".
    static std::filesystem::path homeFolder();
    static std::filesystem::path userCachesFolder();
    static std::filesystem::path userPreferencesFolder();
    static std::filesystem::path userDataFolder();

    static std::filesystem::path libraryRoot();
    static std::filesystem::path printersFolder();
    static std::filesystem::path computerCachesFolder();
    static std::filesystem::path computerPreferencesFolder();
    static std::filesystem::path applicationsFolder();

    // Empty when the user's name cannot be found.
    static std::vector<std::filesystem::path> volumesFolders();

    // True for a single path component that stays inside its folder: not
    // empty, no "/", no NUL, not "." or "..". Names taken from files must
    // pass this before they are joined to a folder.
    static bool isPlainName(std::string_view name);
};

}  // namespace qv
