#include "qv/welcomer/ChooseDeviceViewPage.h"

namespace qv::welcomer {

ChooseDeviceViewPage::ChooseDeviceViewPage(ChooseDevicePorts ports)
    : view_(std::make_unique<ChooseDeviceView>(std::move(ports))) {
    view_->awakeFromNib();
}

}  // namespace qv::welcomer
