#pragma once
// The connection-type page: one radio row per connection the models offer,
// each with its text and picture.

#include "qv/Value.h"
#include "qv/welcomer/LauncherPage.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv::welcomer {

// The values of `chooseDeviceType`.
enum class Connection : int {
    WirelessLAN = 0,
    WiredLAN = 1,
    USB = 2,
    Bluetooth = 3,
};

struct ConnectionRow {
    Connection connection;
    std::string text;     // localized
    std::string picture;  // full path in the media's images folder
};

// Sizes in points, by the number of rows.
struct ConnectionLayout {
    int cellWidth = 400;
    int cellHeight = 0;
    int pictureWidth = 0;
    int pictureHeight = 0;
};

class ConnectionTypeViewPort {
public:
    virtual ~ConnectionTypeViewPort() = default;
    virtual void setTitle(const std::string& text) = 0;
    virtual void setDescription(const std::string& text) = 0;
    // Replaces every row.
    virtual void setRows(const std::vector<ConnectionRow>& rows, const ConnectionLayout& layout) = 0;
    virtual void selectRow(std::size_t row) = 0;
};

class ConnectionTypeView : public LauncherPage {
public:
    explicit ConnectionTypeView(ConnectionTypeViewPort& view) : view_(view) {}

    std::string_view pageName() const override { return "ConnectionTypeView"; }

    // Title and description, the first row selected.
    void awakeFromNib();
    // Builds the rows for an interface code (16 - (8U + 4E + 2W + B)).
    void setConnectionType(int interfaceCode);
    // 0 wireless LAN, 1 wired LAN, 2 USB, 3 Bluetooth, told by the selected
    // row's text; any text but the wireless, Bluetooth and USB ones is 1.
    int chooseDeviceType() const;
    // Selects a cell of the one column; out of range is ignored.
    void setChooseButton(int row, int column);
    std::string commonImagesFolderPath() const;
    // {"Installer.WelcomerMac.Interface": "WiFi", "LAN", "Bluetooth" or "USB"}
    // to the usage controller.
    void sendLog() override;
    Value connectionLogEvent() const;

    // The user's choice in the view.
    void rowChosen(std::size_t row) { setChooseButton(static_cast<int>(row), 0); }

    static std::vector<Connection> connectionsForInterfaceCode(int interfaceCode);
    static ConnectionLayout layoutForRowCount(std::size_t rows);

    const std::vector<ConnectionRow>& rows() const { return rows_; }
    std::size_t selectedRow() const { return selected_; }

private:
    ConnectionTypeViewPort& view_;
    std::vector<ConnectionRow> rows_;
    std::size_t selected_ = 0;
};

}  // namespace qv::welcomer
