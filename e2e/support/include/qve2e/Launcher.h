#pragma once
// The launcher of an installer media run for real inside a throwaway root:
// offscreen, driven by a script of clicks (QV_WELCOMER_TEST_SCRIPT), as a
// user whose home, Caches, Preferences and runtime folders lie under the
// root's work folder (the same paths inside and out, so the test reads what
// the applications wrote). The setup wizard the launcher hands over to
// outlives it; this process becomes the reaper of orphans so the wizard
// becomes its child and is stopped by its pid, which the wizard writes to
// Onboarder.pid in its screenshot folder.

#include "qve2e/ThrowawayRoot.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qve2e {

struct LauncherRun {
    // The installer media folder (it holds Welcomer.app).
    std::filesystem::path media;
    // The launcher's script of clicks.
    std::string script;
    // The setup wizard's script (QV_ONBOARDER_TEST_SCRIPT), inherited from
    // the launcher; none when empty.
    std::string wizardScript;
    // QV_SCREENSHOT_DIR for both: the launcher's `shot` steps and every page
    // of the wizard, and the wizard's pid file. Made when missing; an
    // earlier run's wizard pictures and pid in it are removed first.
    std::filesystem::path shots;
    // More "NAME=value" for the launcher (DBUS_SYSTEM_BUS_ADDRESS,
    // UMOCKDEV_DIR, LD_PRELOAD...); they win over the ones set here.
    std::vector<std::string> env;
    // Killed by pid when it runs longer.
    std::chrono::seconds limit{180};
};

class Launcher {
public:
    explicit Launcher(const ThrowawayRoot& root);
    // Kills the launcher and the wizard by pid if they still run.
    ~Launcher();
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // False when the user's folders could not be made.
    bool ok() const { return ok_; }
    // The user's folders.
    std::filesystem::path home() const { return user_ / "home"; }
    std::filesystem::path cacheHome() const { return user_ / "cache"; }
    std::filesystem::path configHome() const { return user_ / "config"; }
    std::filesystem::path dataHome() const { return user_ / "data"; }
    std::filesystem::path runtimeDir() const { return user_ / "runtime"; }
    // First on the applications' PATH: holds a recording xdg-open, so no
    // address the applications open reaches a real browser.
    std::filesystem::path binDir() const { return user_ / "bin"; }
    // What that xdg-open was given, one call a line.
    std::filesystem::path openedLog() const { return user_ / "opened"; }

    // The launcher's setting InstallerCommand (com.Quorvel.Welcomer in
    // $XDG_CONFIG_HOME): the argument vector it runs with the package's
    // path appended.
    bool setInstallerCommand(const std::vector<std::string>& argv);
    // The overlay install: apt-get installs the package into the root.
    static std::vector<std::string> aptInstallCommand();

    // Runs the launcher to its end: its exit status, or none when it was
    // killed at the limit or could not start (see log()).
    std::optional<int> run(const LauncherRun& options);
    // The launcher's and the wizard's output.
    std::string log() const;

    // The wizard's pid once it has shown its first page in `shots`; -1 when
    // it did not within `limit`.
    pid_t waitForWizard(const std::filesystem::path& shots, std::chrono::seconds limit);
    // Waits for the wizard to end by itself: its exit status, or none.
    std::optional<int> waitForWizardEnd(std::chrono::seconds limit);
    // Stops the wizard by its pid.
    void stopWizard();
    pid_t wizard() const { return wizard_; }

    // The wizard's page pictures in `shots`, sorted ("onboarder-page-01-X.png").
    static std::vector<std::string> wizardPages(const std::filesystem::path& shots);

private:
    const ThrowawayRoot& root_;
    std::filesystem::path user_;
    pid_t launcher_ = -1;
    pid_t wizard_ = -1;
    bool ok_ = false;
};

}  // namespace qve2e
