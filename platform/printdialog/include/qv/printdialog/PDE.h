#pragma once
// The print-dialog extension interface: what a panel plug-in and the dialog
// that hosts it see of each other. Header-only, so a plug-in links nothing
// of the host. Both sides are built from this header with the same compiler
// and library; kAbiVersion guards the layout of everything here.
//
// No exception crosses this interface: every operation is noexcept and
// reports failure by its result.

#include "qv/Bundle.h"
#include "qv/Value.h"
#include "qv/printdialog/PrintSettings.h"

#include <cups/ppd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace qv::pde {

// Raised whenever a class below changes its layout or its virtual functions.
inline constexpr unsigned kAbiVersion = 2;

// The dialog's type for printer-module panels.
inline constexpr char kPrinterModuleType[] = "BDB091F4-E57F-11D3-B5CC-0050E4603277";

// The paper of the page format, in points.
struct PageFormat {
    std::string paperName;
    double width = 0, length = 0;
    double left = 0, bottom = 0, right = 0, top = 0;  // imageable area
};

// What a panel may ask a host whether it offers before using it.
enum class HostOperation { WillChangePPDOptionKeyValue, PanelViewDidResize, PrintSettings, PageFormat };

// The dialog's object for one panel.
class PDEPluginCallback {
public:
    virtual ~PDEPluginCallback() = default;

    virtual bool respondsTo(HostOperation operation) const noexcept = 0;
    // The queue's PPD record; owned by the host. Panels look things up in it
    // and never mark it themselves.
    virtual ppd_file_t* ppdFile() noexcept = 0;
    // Null when the host has none.
    virtual PrintSettings* printSettings() noexcept = 0;
    virtual const PageFormat* pageFormat() noexcept = 0;
    // Asks the host to mark `choice` of the PPD option `key`: true when it
    // is marked now (or the key is none of the PPD's options, which the host
    // accepts without marking), false when refused.
    virtual bool willChangePPDOptionKeyValue(const std::string& key, const std::string& choice) noexcept = 0;
    // The panel's view changed its size: the dialog lays itself out again.
    virtual void panelViewDidResize() noexcept = 0;
};

// One panel, as the dialog calls it.
class PDEPanel {
public:
    virtual ~PDEPanel() = default;

    // Made on first use; owned by the panel, shown inside the dialog.
    virtual QWidget* panelView() noexcept = 0;
    virtual std::string panelName() noexcept = 0;
    virtual std::string panelKind() noexcept = 0;
    virtual std::vector<std::string> supportedPPDOptionKeys() noexcept = 0;
    // Another party changed a PPD option this panel lists.
    virtual void PPDOptionKeyValueDidChange(const std::string& key, const std::string& choice) noexcept = 0;
    virtual void willShow() noexcept = 0;
    virtual bool shouldHide() noexcept = 0;
    virtual bool shouldPrint() noexcept = 0;
    virtual bool restoreValuesAndReturnError(std::string* error) noexcept = 0;
    virtual bool saveValuesAndReturnError(std::string* error) noexcept = 0;
    // Name -> shown value; may hold "Summary Display Order" (an array of the names).
    virtual Value summaryInfo() noexcept = 0;
    // False when the panel showed its own help.
    virtual bool shouldShowHelp() noexcept = 0;
    // The dialog posted the notification `name` (the paper change). A
    // plug-in has its own copy of the notification centre, so the dialog
    // tells each panel, which posts it again where its observers are.
    virtual void hostDidPostNotification(const std::string& name) noexcept { (void)name; }
};

// nullopt is a plug-in that made no list at all.
using PanelList = std::optional<std::vector<std::shared_ptr<PDEPanel>>>;

// A plug-in's principal class.
class PDEPlugIn {
public:
    virtual ~PDEPlugIn() = default;

    virtual bool initWithBundle(std::shared_ptr<const Bundle> bundle) noexcept = 0;
    virtual PanelList PDEPanelsForType(const std::string& type,
                                       std::shared_ptr<PDEPluginCallback> hostInfo) noexcept = 0;
};

// The one symbol a plug-in's library exports. It writes its own ABI version
// to *pluginAbi and makes the principal class named in the bundle's
// Info.plist; null when the versions differ or it has no such class.
using PDEFactory = PDEPlugIn* (*)(unsigned hostAbi, const char* principalClass, unsigned* pluginAbi);
inline constexpr char kFactorySymbol[] = "QVPDECreatePlugIn";

}  // namespace qv::pde
