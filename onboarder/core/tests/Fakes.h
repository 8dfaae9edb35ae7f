// Fakes of the wizard's ports: a view that records what it was told, a
// system whose summaries and answers each case sets, and a watcher the case
// plugs machines into.
#pragma once

#include "qv/RunLoop.h"
#include "qv/discovery/QVDevice.h"
#include "qv/onboarder/OnboarderAppDelegate.h"

#include <map>
#include <string>
#include <vector>

namespace onbtest {

using namespace qv::onboarder;
using qv::Value;

struct FakeView : OnboarderView {
    std::string title;
    std::vector<PageContent> pages;
    std::map<Button, bool> visible, enabled;
    std::map<Button, std::string> titles;
    bool progress = false, popup = true;
    std::vector<DeviceRow> rows;
    std::vector<std::string> sheets;
    int fronts = 0, terminated = 0;
    bool pageButton = true, downloadShown = false;
    std::vector<double> progressValues;

    void setWindowTitle(const std::string& t) override { title = t; }
    void showPage(const PageContent& c) override { pages.push_back(c); }
    void setButton(Button b, bool v, const std::string& t) override {
        visible[b] = v;
        titles[b] = t;
    }
    void setButtonEnabled(Button b, bool e) override { enabled[b] = e; }
    void progressON(bool on) override { progress = on; }
    void deviceListPopupButtonEnable(bool e) override { popup = e; }
    void setDeviceRows(const std::vector<DeviceRow>& r, int) override { rows = r; }
    void showSheet(const std::string& t, const std::string& m, const std::string&) override {
        sheets.push_back(t + "|" + m);
    }
    void moveAppToFront() override { ++fronts; }
    void terminate() override { ++terminated; }
    void setPageButtonEnabled(bool e) override { pageButton = e; }
    void setDownloadProgress(bool shown, double percent) override {
        downloadShown = shown;
        progressValues.push_back(percent);
    }

    Page page() const { return pages.empty() ? Page::None : pages.back().page; }
    bool isEnabled(Button b) const {
        auto it = enabled.find(b);
        return it == enabled.end() || it->second;
    }
};

struct FakeWatcher : UsbWatcherPort {
    std::vector<Value> connected;
    Callback added, removed;
    int starts = 0, stops = 0;
    bool running = false;
    bool start(Callback a, Callback r) override {
        ++starts;
        added = std::move(a);
        removed = std::move(r);
        running = true;
        for (const auto& d : connected) added(d);
        return true;
    }
    void stop() override {
        ++stops;
        running = false;
    }
    void plug(const Value& d) {
        connected.push_back(d);
        if (running) added(d);
    }
    void unplug(const Value& d) {
        std::erase(connected, d);
        if (running) removed(d);
    }
};

inline Value usbMachine(const std::string& model, const std::string& serial = "E1") {
    return qv::QVDevice::initWithUsbMFG("Quorvel", model, "usb://Quorvel/" + model + "?serial=" + serial);
}

inline Value networkMachine(const std::string& model) {
    Value d = qv::QVDevice::initWithUsbMFG("Quorvel", model, "dnssd://x");
    d.set("is USB", false);
    d.set("is Network", true);
    d.set("IP address list", Value::array({"192.0.2.7"}));
    return d;
}

struct FakeSystem : OnboarderSystem {
    Value cd = Value::dict({{"contained models", Value::array({"Quorvel QV-L1000", "Quorvel QV-M2000"})},
                            {"support Printer Pacakge", true},
                            {"support Scanner Package", false},
                            {"CD Model Type", "PRT"},
                            {"QSC Series Code", "S1"}});
    std::map<std::string, Value> models;
    std::optional<Value> handOff;
    std::string vendor = "Quorvel";
    bool supportApp = false, scannerTool = false, tracking = false;
    std::vector<std::string> calls;
    std::vector<Value> registered, events, cloud;
    std::function<void()> cloudDone;
    std::function<void(std::optional<std::string>)> firmDone;
    int handOffDeletes = 0;

    Value cdInfo() override { return cd; }
    Value modelInfo(std::string_view name) override {
        auto it = models.find(std::string(name));
        if (it != models.end()) return it->second;
        return Value::dict({{"name", std::string(name)}, {"model type", ""}});
    }
    std::optional<Value> readHandOff() override { return handOff; }
    Value handOffToDevice(const Value& h) override {
        Value d = qv::QVDevice::initWithUsbMFG({}, {}, {});
        d.set("display name", h.getString("Model"));
        return d;
    }
    bool handOffExists() override { return handOff.has_value(); }
    void deleteHandOff() override {
        ++handOffDeletes;
        handOff.reset();
    }
    std::string vendorName() override { return vendor; }
    bool isTesting() override { return false; }
    std::string bundleName() override { return "Onboarder"; }
    std::string text(std::string_view, std::string_view fallback) override { return std::string(fallback); }
    std::string mediaImagePath(std::string_view f) override { return "/media/Images/" + std::string(f); }
    bool doseExistSupportAPP() override { return supportApp; }
    bool doesExistScannerSetupTool() override { return scannerTool; }
    void customSetupPrinter() override { calls.push_back("customSetupPrinter"); }
    void customSetupScanner() override { calls.push_back("customSetupScanner"); }
    void launchDoorkeep() override { calls.push_back("launchDoorkeep"); }
    void launchPrinterBrowser() override { calls.push_back("launchPrinterBrowser"); }
    int sendScanKey(bool, const std::string&, const Value& d) override {
        registered.push_back(d);
        return 0;
    }
    void addToDock() override { calls.push_back("addToDock"); }
    void sendQOCServerSetting(const Value& d, bool, std::function<void()> done) override {
        cloud.push_back(d);
        cloudDone = std::move(done);
    }
    void checkFirmUpdate(const Value&, std::function<void(std::optional<std::string>)> done) override {
        calls.push_back("checkFirmUpdate");
        firmDone = std::move(done);
    }
    std::vector<Value> serialAsked;
    std::function<void(std::optional<std::string>)> serialDone;
    void getSerialNumber(const Value& d, std::function<void(std::optional<std::string>)> done) override {
        serialAsked.push_back(d);
        serialDone = std::move(done);
    }
    bool logAgreement() override { return false; }
    bool isTrackingAllowed() override { return tracking; }
    void setTracking(bool, bool) override {}
    void setupLog(std::string_view, std::string_view) override {}
    void usageEvent(const Value& e) override { events.push_back(e); }
    void openURL(const std::string& u) override { calls.push_back("openURL " + u); }
    // The FAQ address as the support site builds it: base, parameter, then
    // model, language and country when there is a model code.
    std::map<std::string, std::string> faqParams = {{"BluetoothFAQParam", "bt01"}};
    std::optional<std::string> FAQParamator(std::string_view key) override {
        auto it = faqParams.find(std::string(key));
        if (it == faqParams.end()) return std::nullopt;
        return it->second;
    }
    std::string makeFAQ_URL(const std::optional<std::string>& param, const std::optional<std::string>& model) override {
        if (!param) return "https://support.example/";
        if (!model) return "https://support.example/g/d/" + *param;
        return "https://support.example/g/d/" + *param + "/" + *model + "/en/US";
    }
};

}  // namespace onbtest
