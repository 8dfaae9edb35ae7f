#pragma once
// The device list page as the flow drives it, over the page's own logic.

#include "qv/welcomer/ChooseDeviceView.h"
#include "qv/welcomer/WelcomerAppDelegate.h"

#include <memory>

namespace qv::welcomer {

class ChooseDeviceViewPage : public DeviceListPage {
public:
    // Sets the page up (awakeFromNib) with the ports given.
    explicit ChooseDeviceViewPage(ChooseDevicePorts ports);

    ChooseDeviceView& view() { return *view_; }

    void setSearchModelList(const Value& models) override { view_->setSearchModelList(models); }
    void startBrowsing() override { view_->startBrowsing(); }
    void stopBrowsing() override { view_->stopBrowsing(); }
    std::size_t deviceArrayControllerCnt() const override { return view_->deviceArrayControllerCnt(); }
    Value choosedDevice() const override { return view_->choosedDevice(); }
    void checkSelectDeviceState() override { view_->checkSelectDeviceState(); }
    void deviceListPopupButtonEnable(bool enable) override { view_->deviceListPopupButtonEnable(enable); }
    void progressON(bool on) override { view_->progressON(on); }
    void sendLog() override { view_->sendLog(); }

private:
    std::unique_ptr<ChooseDeviceView> view_;
};

}  // namespace qv::welcomer
