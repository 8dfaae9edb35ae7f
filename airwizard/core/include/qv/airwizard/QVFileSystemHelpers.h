#pragma once
// The wizard's file-system helpers: file URLs, the computer's standard
// folders and the compressed PPDs of the printer-description folder, which
// is laid out as a bundle with localized resource folders:
//   <printers folder>/PPDs/Contents/Resources/<lang>.lproj/<name>.gz
//
// A file URL is a path and a folder flag; a relative path counts from the
// current folder. Every path handed out is absolute and at most
// kQVMaxFileSystemPath bytes; anything longer gives none. No helper acts
// through a symbolic link: deleting one removes the link, and its
// permissions are never set (that would change its target).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

inline constexpr std::size_t kQVMaxFileSystemPath = 1023;

struct QVFileURL {
    std::string path;
    bool isFolder = false;
};

// The computer's folders (the local domain) or the user's own.
enum class QVDomain { Local, User };

// The URL's absolute path, or none.
std::optional<std::string> QVCopyURLFileSystemPath(const QVFileURL* url);
// 1 when anything (a dangling link too) is at the path, else 0.
int QVURLFileExists(const QVFileURL* url);
// 1 when the bundle opens and the file its CFBundleExecutable names is in
// Contents/MacOS, else 0.
int QVBundleExecutableExists(const QVFileURL* bundleURL);
// 0 when the file, link or empty folder was deleted or nothing was there;
// 1 when something is there and could not be deleted.
int QVURLDeleteObject(const QVFileURL* url);
// 1 when nothing is there; else 0 when the mode became 0775, -1 when not.
int QVURLSetPermissions(const QVFileURL* url);
// 1 when the first path is not writable, or the second exists and is not
// writable; else 0. A missing path argument is passed over.
int QVPathsNotWritable(const char* path, const char* secondPath);
int QVURLsNotWritable(const QVFileURL* url, const QVFileURL* secondURL);
// 1 without a URL or a parent; else QVPathsNotWritable(parent, URL).
int QVURLParentNotWritable(const QVFileURL* url);

// The folder, or `relativePath` (which must stay inside it) resolved
// against it with the folder flag. None when the folder is not there (it is
// never created) or the domain has none: the user's domain has no
// printer-description folder on this system.
std::optional<QVFileURL> QVCopyApplicationsFolderURL(const char* relativePath, bool isFolder);
std::optional<QVFileURL> QVCopyPPDFolderURL(QVDomain domain, const char* relativePath, bool isFolder);
std::optional<QVFileURL> QVCopyPPDFolderParentURL(QVDomain domain, const char* relativePath, bool isFolder);
std::optional<QVFileURL> QVCopyPreferencesFolderURL(QVDomain domain, const char* relativePath, bool isFolder);

// The first of the bundle's localizations in the user's order of
// preference, or none.
std::optional<std::string> QVCopyPreferredLocalization(const QVFileURL* bundleURL);
// The first ".gz" resource (in name order) of the localization (none: "en")
// whose file name contains `name`.
std::optional<QVFileURL> QVCopyGzResourceURLContaining(const char* name, const QVFileURL* folderURL,
                                                       const char* localization);
// The resource `fileName` (which must end in "gz") of the localization.
std::optional<QVFileURL> QVCopyGzResourceURLNamed(const char* fileName, const QVFileURL* folderURL,
                                                  const char* localization);

// The local PPD whose file name contains `name`: the preferred
// localization first, then "en".
std::optional<std::string> QVCopyPPDPathForName(const char* name);
// 1 when some name is contained in (QVPPDExistsForNames) or is exactly
// (QVPPDGzExistsForNames) a local PPD's file name: "en" first, then the
// preferred localization.
int QVPPDExistsForNames(const std::vector<std::string>& names);
int QVPPDGzExistsForNames(const std::vector<std::string>& fileNames);

}  // namespace qv
