// A temporary folder for one test, removed with everything in it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace qvtest {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qvtest.XXXXXX").string();
        if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Empty when the folder could not be made.
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    // Lets other users pass through the folder, not list it: a peer that
    // runs as another user (cupsd runs its filters as lp) reaches the files
    // it is given. False when the folder is missing or keeps them out.
    bool letOthersThrough() const {
        namespace fs = std::filesystem;
        std::error_code ec;
        if (!path_.empty())
            fs::permissions(path_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec, ec);
        return !path_.empty() && !ec;
    }

private:
    std::filesystem::path path_;
};

}  // namespace qvtest
