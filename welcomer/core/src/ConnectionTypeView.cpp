#include "qv/welcomer/ConnectionTypeView.h"

#include "qv/setup/QVLogController.h"
#include "qv/welcomer/LauncherMedia.h"

#include <algorithm>

namespace qv::welcomer {

namespace {

using C = Connection;

struct ConnectionInfo {
    const char* textKey;
    const char* picture;
};

ConnectionInfo infoOf(Connection c) {
    switch (c) {
    case C::WirelessLAN: return {"INST_TXT_WIFI", "wirelessLan.png"};
    case C::WiredLAN: return {"INST_TXT_ETHERNET", "wiredLan.png"};
    case C::USB: return {"INST_TXT_USB", "usb.png"};
    case C::Bluetooth: return {"INST_TXT_BLUETOOTH", "bluetooth.png"};
    }
    return {"INST_TXT_USB", "usb.png"};
}

}  // namespace

std::vector<Connection> ConnectionTypeView::connectionsForInterfaceCode(int interfaceCode) {
    switch (interfaceCode) {
    case 1:
    case 9: return {C::WirelessLAN, C::WiredLAN, C::USB, C::Bluetooth};
    case 2:
    case 10: return {C::WirelessLAN, C::WiredLAN, C::USB};
    case 3:
    case 11: return {C::Bluetooth, C::WiredLAN, C::USB};
    case 4:
    case 12: return {C::WiredLAN, C::USB};
    case 5: return {C::WirelessLAN, C::USB, C::Bluetooth};
    case 7: return {C::Bluetooth, C::USB};
    case 13: return {C::WirelessLAN, C::Bluetooth};
    default: return {C::WirelessLAN, C::USB};
    }
}

ConnectionLayout ConnectionTypeView::layoutForRowCount(std::size_t rows) {
    if (rows >= 4) return {400, 52, 126, 44};
    if (rows == 3) return {400, 78, 143, 65};
    return {400, 111, 176, 80};
}

void ConnectionTypeView::awakeFromNib() {
    view_.setTitle(localized("INST_TXT_CONNECTIONTYPE"));
    view_.setDescription(localized("INST_TXT_CONNECTIONTYPE_DESC"));
    setChooseButton(0, 0);
}

void ConnectionTypeView::setConnectionType(int interfaceCode) {
    rows_.clear();
    const std::string images = commonImagesFolderPath();
    for (Connection c : connectionsForInterfaceCode(interfaceCode)) {
        ConnectionInfo info = infoOf(c);
        rows_.push_back({c, localized(info.textKey), images + "/" + info.picture});
    }
    view_.setRows(rows_, layoutForRowCount(rows_.size()));
    // The radio column always has one row chosen.
    selected_ = 0;
    view_.selectRow(selected_);
}

int ConnectionTypeView::chooseDeviceType() const {
    const std::string title = selected_ < rows_.size() ? rows_[selected_].text : std::string();
    // Told by the text, in this order, as the radio cell's title is all
    // the page keeps.
    if (title == localized("INST_TXT_WIFI")) return static_cast<int>(C::WirelessLAN);
    if (title == localized("INST_TXT_BLUETOOTH")) return static_cast<int>(C::Bluetooth);
    if (title == localized("INST_TXT_USB")) return static_cast<int>(C::USB);
    return static_cast<int>(C::WiredLAN);
}

void ConnectionTypeView::setChooseButton(int row, int column) {
    if (column != 0 || row < 0) return;
    // Before the rows are built only the first can be chosen.
    if (static_cast<std::size_t>(row) >= std::max<std::size_t>(rows_.size(), 1)) return;
    selected_ = static_cast<std::size_t>(row);
    view_.selectRow(selected_);
}

std::string ConnectionTypeView::commonImagesFolderPath() const {
    return QVWLCCD::convertRelativePathToFullPath("MacResources/Images");
}

Value ConnectionTypeView::connectionLogEvent() const {
    const char* value = "USB";
    switch (chooseDeviceType()) {
    case 0: value = "WiFi"; break;
    case 1: value = "LAN"; break;
    case 3: value = "Bluetooth"; break;
    default: break;
    }
    return Value::dict({{"Installer.WelcomerMac.Interface", value}});
}

void ConnectionTypeView::sendLog() {
    QVLogController& log = QVLogController::sharedController();
    log.sendQFirstEventWithDictionary(connectionLogEvent());
    log.forceUploadQFirst();
}

}  // namespace qv::welcomer
