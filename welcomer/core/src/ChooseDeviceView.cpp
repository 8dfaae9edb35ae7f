#include "qv/welcomer/ChooseDeviceView.h"

#include "qv/Format.h"
#include "qv/NotificationCenter.h"
#include "qv/discovery/QVDevice.h"
#include "qv/media/CommonMessage.h"
#include "qv/setup/QVLogController.h"
#include "qv/snmp/QVSNMPController.h"
#include "qv/snmp/Table.h"

#include <algorithm>
#include <chrono>

namespace qv::welcomer {

namespace key = device_key;

namespace {

constexpr const char* kOEMManufacturer = "Varn";
constexpr int kTriesPerAddress = 3;
constexpr auto kPauseBetweenTries = std::chrono::milliseconds(20);
constexpr int kRefreshWaitSeconds = 3;

std::string text(std::string_view key, std::string_view fallback = {}) {
    return CommonMessage::localizedStringForKey(key, fallback.empty() ? key : fallback);
}

bool decides(std::int64_t value, bool wireless) { return wireless ? (value == 2 || value == 3) : value == 1; }

}  // namespace

Value LauncherDevice::initWithService(const QVNetServiceRef& service, const Value& types) {
    Value record = QVDevice::initWithService(service, types);
    const auto mfg = QVNetServiceCopyManufacturer(service);
    const auto mdl = QVNetServiceCopyModelName(service);
    record.set(kDeviceModelName, mfg && mdl ? *mfg + " " + *mdl : std::string());
    return record;
}

ActiveIFAnswer requestActiveIF(const std::string& host, QVSNMPCommunityKind community) {
    ActiveIFAnswer answer;
    QVSNMPController controller;
    QVSNMPTable table;
    if (controller.makeQvTableDescWithObjectIDs(Value::array({kActiveIFObjectID}), Value::array({1}), table) != 0)
        return answer;
    std::uint8_t connectionError = 0;
    std::uint32_t errorStatus = 0, errorIndex = 0;
    const Value result =
        QVSNMPGetTableRetryWithCommunity(community, table, host.c_str(), &connectionError, &errorStatus, &errorIndex);
    answer.connectionError = connectionError != 0;
    if (const Value* v = result.find(kActiveIFObjectID); v && v->isInt()) answer.value = v->asInt();
    return answer;
}

bool testActiveInterface(const Value& record, bool wireless, QVSNMPCommunityKind community,
                         const ActiveIFRequest& request, Clock& clock, const std::atomic<bool>* stop) {
    const auto& addresses = record.getArray(key::kIPAddressList);
    if (addresses.empty() || !request) return false;
    std::int64_t value = 0;
    for (const Value& address : addresses) {
        bool failed = false;
        for (int attempt = 0; attempt < kTriesPerAddress; ++attempt) {
            if (stop && *stop) return false;
            if (attempt != 0) clock.sleep(kPauseBetweenTries);
            const ActiveIFAnswer answer = request(address.asString(), community);
            value = answer.value.value_or(0);
            if (answer.connectionError) failed = true;
            // Only an address that has answered every exchange so far
            // decides at once.
            if (!failed) return decides(value, wireless);
        }
    }
    return decides(value, wireless);
}

QVSNMPCommunityKind communityFor(const Value& record) {
    return record.getString(key::kUsbMFG) == kOEMManufacturer ? QVSNMPCommunityKind::OEM : QVSNMPCommunityKind::Default;
}

// What the search holds instead of the page, so that the page's own search
// does not keep the page alive; cleared when the page goes.
class ChooseDeviceView::Observer final : public QVDeviceObserver {
public:
    explicit Observer(ChooseDeviceView* page) : page_(page) {}
    void clear() { page_ = nullptr; }
    void addQVDevice(const Value& d) override {
        if (page_) page_->addQVDevice(d);
    }
    void updateQVDevice(const Value& d) override {
        if (page_) page_->updateQVDevice(d);
    }
    void removeQVDevice(const Value& d) override {
        if (page_) page_->removeQVDevice(d);
    }

private:
    ChooseDeviceView* page_;
};

ChooseDeviceView::ChooseDeviceView(ChooseDevicePorts ports)
    : ports_(std::move(ports)),
      observer_(std::make_shared<Observer>(this)),
      self_(std::make_shared<ChooseDeviceView*>(this)) {
    if (!ports_.clock) ports_.clock = &Clock::system();
    if (!ports_.activeIF) ports_.activeIF = &requestActiveIF;
}

ChooseDeviceView::~ChooseDeviceView() {
    stopBrowsing();
    observer_->clear();
    *self_ = nullptr;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    // The test under way ends at its next exchange.
    if (worker_.joinable()) worker_.join();
}

void ChooseDeviceView::awakeFromNib() {
    title_ = text("INST_TXT_DEVLIST");
    menu_.clear();
    if (ports_.defaults && ports_.defaults->get(kIsFirstFlagDefault).asBool()) {
        const std::string name = ports_.wirelessWizardName ? ports_.wirelessWizardName() : std::string();
        menu_.push_back({formatAt("%@...", {name}), MenuAction::Airwizard});
    }
    menu_.push_back({text("INST_TXT_REFRESH"), MenuAction::Refresh});
    columnTitles_ = {text("INST_TXT_DEVICE"), text("INST_TXT_CONNECTION"), text("INST_TXT_IPADDRESS")};
    progressText_ = text("INST_WAIT");
    sortRows();
    selected_ = rows_.empty() ? std::nullopt : std::optional<std::size_t>(0);
    progressON(false);
}

void ChooseDeviceView::setSearchModelList(const Value& models) {
    searchModelList_ = models.isArray() ? models : Value::array();
}

void ChooseDeviceView::startBrowsing() {
    stopBrowsing();
    search_ = std::make_unique<QVBonjourSearch>(&LauncherDevice::initWithService);
    search_->addQVDeviceObserver(observer_);
    // The launcher browses the one type its media names.
    const std::string type = ports_.browsingType ? ports_.browsingType() : std::string();
    search_->startBrowsing(std::vector<std::string>{type});
}

void ChooseDeviceView::stopBrowsing() {
    // Rows change only while the page browses: a result that comes later
    // would land on a page the launcher has left.
    cancelAllTests();
    if (!search_) return;
    auto search = std::move(search_);
    search->stopBrowsing();
    search->removeQVDeviceObserver(observer_);
}

void ChooseDeviceView::refreshBrowsing() {
    stopBrowsing();
    rows_.clear();
    sortRows();
    rowsChanged(nullptr);
    startBrowsing();
    NotificationCenter::defaultCenter().post(kDeviceWaitNotification, this, {{"WAIT_TIME", kRefreshWaitSeconds}});
}

void ChooseDeviceView::airwizardMenu() {
    stopBrowsing();
    NotificationCenter::defaultCenter().post(kLaunchWLANToolNotification);
}

void ChooseDeviceView::perform(MenuAction action) {
    if (action == MenuAction::Airwizard)
        airwizardMenu();
    else
        refreshBrowsing();
}

void ChooseDeviceView::addQVDevice(const Value& device) {
    if (doesMatchedModel(device)) setServiceToList(device);
}

void ChooseDeviceView::updateQVDevice(const Value& device) {
    if (doesMatchedModel(device)) queueInterfaceTest(device);
}

void ChooseDeviceView::removeQVDevice(const Value& device) {
    // A machine that has left cannot answer a test: its rows go by URI, and
    // so do the results of tests still under way for it.
    const std::string uri = device.getString(key::kDeviceURI);
    cancelTests(uri);
    const Value kept = selected_ ? rows_[*selected_] : Value();
    const auto before = rows_.size();
    std::erase_if(rows_, [&](const Value& row) { return row[kRowQVDevice].getString(key::kDeviceURI) == uri; });
    if (rows_.size() != before) rowsChanged(kept.isNone() ? nullptr : &kept);
}

void ChooseDeviceView::setServiceToList(const Value& device) {
    const Value row = rowFor(device);
    const Value kept = selected_ ? rows_[*selected_] : Value();
    std::erase(rows_, row);
    rows_.push_back(row);
    sortRows();
    rowsChanged(kept.isNone() ? nullptr : &kept);
}

void ChooseDeviceView::removeServiceFromList(const Value& device) {
    const Value row = rowFor(device);
    const Value kept = selected_ ? rows_[*selected_] : Value();
    const auto before = rows_.size();
    std::erase(rows_, row);
    if (rows_.size() != before) rowsChanged(kept.isNone() ? nullptr : &kept);
}

bool ChooseDeviceView::doesMatchedModel(const Value& device) const {
    const std::string model = device.getString(key::kUsbMFG) + " " + device.getString(key::kUsbMDL);
    for (const Value& m : searchModelList_.asArray())
        if (m.isString() && m.asString() == model) return true;
    return false;
}

Value ChooseDeviceView::choosedDevice() const { return selected_ ? rows_[*selected_] : Value(); }

void ChooseDeviceView::checkSelectDeviceState() {
    NotificationCenter::defaultCenter().post(selected_ ? kNextButtonEnableNotification
                                                       : kNextButtonDisableNotification);
}

void ChooseDeviceView::deviceListPopupButtonEnable(bool enable) {
    popupEnabled_ = enable;
    notifyChanged();
}

void ChooseDeviceView::progressON(bool on) {
    progressShown_ = on;
    notifyChanged();
}

void ChooseDeviceView::sendLog() {
    const Value row = choosedDevice();
    auto& log = QVLogController::sharedController();
    log.sendQFirstEventWithDictionary(
        Value::dict({{"Installer.WelcomerMac.DeviceDevice", row[kRowQVDevice].getString(kDeviceModelName)}}));
    log.forceUploadQFirst();
}

void ChooseDeviceView::selectRow(std::optional<std::size_t> row) {
    if (row && *row >= rows_.size()) row.reset();
    if (row == selected_) return;
    selected_ = row;
    notifyChanged();
    checkSelectDeviceState();
}

Value ChooseDeviceView::rowFor(const Value& device) {
    const auto& addresses = device.getArray(key::kIPAddressList);
    return Value::dict({
        {kRowDevice, device.getString(key::kDisplayName)},
        {kRowLocation, addresses.empty() ? std::string() : addresses.front().asString()},
        {kRowInterface, text("INST_TXT_CONNECTION_NETWORK", "Network")},
        {kRowQVDevice, device},
    });
}

void ChooseDeviceView::queueInterfaceTest(const Value& device) {
    // "IsFromWifi" and the community are taken now, with the request: the
    // worker changes no process-wide state.
    const bool wireless = ports_.defaults && ports_.defaults->get(kIsFromWifiDefault).asBool();
    if (device.getArray(key::kIPAddressList).empty()) return;  // fails without asking
    const std::uint64_t id = nextId_++;
    pending_[id] = device.getString(key::kDeviceURI);
    countsChanged();
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({id, device, wireless, communityFor(device)});
        if (!worker_.joinable()) worker_ = std::thread([this] { workerLoop(); });
    }
    wake_.notify_one();
}

void ChooseDeviceView::workerLoop() {
    for (;;) {
        Request request;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            request = std::move(queue_.front());
            queue_.pop_front();
        }
        const bool passed = testActiveInterface(request.device, request.wireless, request.community, ports_.activeIF,
                                                *ports_.clock, &stopping_);
        if (stopping_) return;
        std::weak_ptr<ChooseDeviceView*> page = self_;
        if (!ports_.mainLoop) continue;
        ports_.mainLoop->post([page, id = request.id, device = std::move(request.device), passed] {
            if (auto p = page.lock(); p && *p) (*p)->interfaceTestDone(id, device, passed);
        });
    }
}

void ChooseDeviceView::interfaceTestDone(std::uint64_t id, const Value& device, bool passed) {
    // A result for a row that was removed (or refreshed away) meanwhile is
    // not wanted any more.
    if (pending_.erase(id) == 0) return;
    if (passed) setServiceToList(device);
    countsChanged();
}

void ChooseDeviceView::cancelTests(const std::string& deviceURI) {
    std::erase_if(pending_, [&](const auto& p) { return p.second == deviceURI; });
    countsChanged();
    std::lock_guard lock(mutex_);
    std::erase_if(queue_, [&](const Request& r) { return r.device.getString(key::kDeviceURI) == deviceURI; });
}

void ChooseDeviceView::cancelAllTests() {
    pending_.clear();
    countsChanged();
    std::lock_guard lock(mutex_);
    queue_.clear();
}

void ChooseDeviceView::sortRows() {
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const Value& a, const Value& b) { return a.getString(kRowDevice) < b.getString(kRowDevice); });
}

void ChooseDeviceView::rowsChanged(const Value* keepSelected) {
    const bool had = keepSelected != nullptr;
    selected_.reset();
    if (keepSelected) {
        auto it = std::find(rows_.begin(), rows_.end(), *keepSelected);
        if (it != rows_.end()) selected_ = static_cast<std::size_t>(it - rows_.begin());
    }
    // The list keeps a row selected while it has rows, so that Next always
    // has a machine to give.
    if (!selected_ && !rows_.empty()) selected_ = 0;
    countsChanged();
    notifyChanged();
    // Next follows the selection: told only when the selected row changed.
    if (!had || !selected_ || !(rows_[*selected_] == *keepSelected)) checkSelectDeviceState();
}

void ChooseDeviceView::countsChanged() {
    pendingCount_ = pending_.size();
    rowCount_ = rows_.size();
}

void ChooseDeviceView::notifyChanged() {
    if (changed_) changed_();
}

}  // namespace qv::welcomer
