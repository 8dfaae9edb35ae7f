#pragma once
// What the wizard reads once at start: its command-line switches, the paths
// of its list "pathInfo", the CD and model information of the installer
// media and the language folder of its help pages.

#include "qv/Bundle.h"
#include "qv/Value.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::airwizard {

class QVWirelessWizInfo {
public:
    // The whole configuration from the arguments (argv[0] included or not:
    // only exact switches count) and the application bundle; none when any
    // step fails ("Error : Init mQVWirelessWizInfo class." is the caller's).
    static std::unique_ptr<QVWirelessWizInfo> init(std::vector<std::string> arguments,
                                                   std::shared_ptr<const Bundle> application);

    bool checkAppArgument(std::string_view argument) const;
    std::optional<std::string> getAppArgumentParameter(std::string_view prefix) const;

    int setPathInfo();
    int setTargetModel();
    int setModelInfo(const std::string& modelName);
    // The model's dictionary under "Model" of the model info list, read
    // from its file each time; none when missing.
    Value getModelInfo(const std::string& modelName) const;
    std::optional<std::string> decideLanguage(const Value& languageFolders) const;
    void setDebugInfo();
    void debugWirelessWizInfo() const;

    bool startFromInstaller() const { return mStartFromInstaller; }
    bool debugNoLanuchKTRV() const { return mDebugNoLanuchKTRV; }
    bool debugWindowMessage() const { return mDebugWindowMessage; }
    const std::optional<std::string>& usbToolPath() const { return mUSBToolPath; }
    const std::optional<std::string>& apCheckerPath() const { return mAPCheckerPath; }
    const std::optional<std::string>& helpFolderPath() const { return mHelpFolderPath; }
    const std::optional<std::string>& wifiInfoPath() const { return mWiFiInfoPath; }
    const std::optional<std::string>& modelInfoPath() const { return mModelInfoPath; }
    const std::optional<std::string>& cdInfoPath() const { return mCDInfoPath; }
    const std::optional<std::string>& resourceLangFolderName() const { return mResourceLangFolderName; }
    bool haveWirelessBox() const { return mHaveWirelessBox; }
    const std::string& wifiButtonType() const { return mWiFiButtonType; }
    const Value& modelNames() const { return mModelNames; }
    const std::string& modelType() const { return mModelType; }
    const std::shared_ptr<const Bundle>& application() const { return application_; }

    void setModelType(std::string v) { mModelType = std::move(v); }
    void setUSBToolPath(std::optional<std::string> v) { mUSBToolPath = std::move(v); }
    void setCDInfoPath(std::optional<std::string> v) { mCDInfoPath = std::move(v); }
    void setWiFiInfoPath(std::optional<std::string> v) { mWiFiInfoPath = std::move(v); }
    void setStartFromInstaller(bool v) { mStartFromInstaller = v; }
    void setDebugNoLanuchKTRV(bool v) { mDebugNoLanuchKTRV = v; }
    void setWiFiButtonType(std::string v) { mWiFiButtonType = std::move(v); }
    // A none leaves the list as it is.
    void setModelNames(Value v) {
        if (!v.isNone()) mModelNames = std::move(v);
    }

    QVWirelessWizInfo(std::vector<std::string> arguments, std::shared_ptr<const Bundle> application);

private:
    std::vector<std::string> arguments_;
    std::shared_ptr<const Bundle> application_;

    bool mStartFromInstaller = false;
    bool mDebugNoLanuchKTRV = false;
    bool mDebugWindowMessage = false;
    std::optional<std::string> mUSBToolPath, mAPCheckerPath, mHelpFolderPath, mWiFiInfoPath, mModelInfoPath,
        mCDInfoPath, mResourceLangFolderName;
    bool mHaveWirelessBox = false;
    std::string mWiFiButtonType;
    Value mModelNames = Value::array();
    std::string mModelType;
    bool mHaveUSB = false, mHaveWiredLAN = false, mHaveWirelessLAN = false;
};

}  // namespace qv::airwizard
