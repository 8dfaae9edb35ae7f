#pragma once
// The connection picture page: how to cable the machine to the LAN, by the
// media's model type.

#include "qv/welcomer/LauncherPage.h"

#include <optional>
#include <string>
#include <string_view>

namespace qv::welcomer {

class ConnectionDeviceViewPort {
public:
    virtual ~ConnectionDeviceViewPort() = default;
    virtual void setTitle(const std::string& text) = 0;
    virtual void setDescription(const std::string& text) = 0;
    // A file in the media's images folder; a missing file leaves the
    // picture empty.
    virtual void setPicture(const std::string& path) = 0;
};

struct ConnectionPicture {
    const char* descriptionKey;
    const char* picture;  // file name in the images folder
};

class ConnectionDeviceView : public LauncherPage {
public:
    explicit ConnectionDeviceView(ConnectionDeviceViewPort& view) : view_(view) {}

    std::string_view pageName() const override { return "ConnectionDeviceView"; }

    // Title, then the description and picture for the "CD Model Type" of a
    // fresh launcher CD summary.
    void awakeFromNib();
    std::string commonImagesFolderPath() const;
    std::string imageFilePath(std::string_view fileName) const;
    void sendLog() override {}

    // An unknown or missing type gets the multifunction picture.
    static ConnectionPicture pictureForModelType(const std::optional<std::string>& modelType);

private:
    ConnectionDeviceViewPort& view_;
};

}  // namespace qv::welcomer
