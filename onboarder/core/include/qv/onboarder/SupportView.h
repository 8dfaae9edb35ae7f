#pragma once
// The setup wizard's support page: SupportStepView (the page: its title and
// the machine's serial number) and SupportView (the rows of the maker's
// applications and web services that suit the model, their texts, the
// description of the row under the pointer, and what a click opens), and
// QVFAQURL, the support site's answer addresses. Plain C++; the window shows
// what these say and reports the pointer to them.

#include "qv/SystemVersion.h"
#include "qv/Value.h"
#include "qv/media/LocaleCodes.h"
#include "qv/onboarder/Ports.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::onboarder {

// Settings of the setup wizard: the hosts of the maker's web endpoints.
inline constexpr const char* kSupportSettingsIdentifier = "com.Quorvel.Onboarder";

// The object the support page asks a network machine for its serial number.
inline constexpr const char* kSerialNumberOID = "1.3.6.1.4.1.32473.2.3.9.4.2.1.5.5.1.0";

// The four web endpoints, each "https://<host>" plus its fixed path. The
// hosts are settings ("SupportSiteHost", "SupportFAQHost", "SolutionsHost",
// "LabelDownloadHost" of kSupportSettingsIdentifier).
struct SupportSites {
    std::string root;           // the support site: "https://<host>/"
    std::string faqBase;        // "https://<host>/g/d"
    std::string solutions;      // "https://<host>/", for "cgi-bin/solutions.cgi"
    std::string labelDownload;  // "https://<host>/solutions/download.aspx"

    static SupportSites fromSettings();
};

// What the page reads of the computer besides the wizard's port.
struct SupportEnvironment {
    LocaleCodes locale;
    std::optional<SystemVersion> systemVersion;
    // The application's "QvGenuine.plist", or none.
    std::optional<Value> genuineMapping;
    SupportSites sites;
    // The genuine-supplies page opener: 0 when the page was handed over.
    std::function<int(std::optional<std::string_view> modelName)> openSuppliesPage;

    // The running computer's values.
    static SupportEnvironment current();
};

struct SupportRow {
    std::string tag;
    std::string iconPath;  // the image file, referenced where it lies
    std::string title;
    std::string description;
    bool operator==(const SupportRow&) const = default;
};

class SupportView {
public:
    explicit SupportView(OnboarderSystem& system, SupportEnvironment environment = SupportEnvironment::current());

    // The main bundle's localized display name, "Support" without one.
    std::string viewTitle;

    // Stores the model (and reads its summary) and the serial number (none
    // becomes ""), then builds the rows; the first row's description shows.
    void setList(const std::string& modelName, const std::optional<std::string>& serialNumber);
    void setModel(const std::string& modelName);
    void setSerialNumber(const std::optional<std::string>& serialNumber);

    const std::vector<SupportRow>& rows() const { return rows_; }
    // What the description area shows now.
    const std::string& description() const { return description_; }
    const std::string& currentModel() const { return mCurrentModel; }
    const std::string& serialNumber() const { return mSerialNumber; }
    const Value& modelInfo() const { return mQVModelInfo; }

    // The pointer: entering a row shows its description (an unknown tag
    // changes nothing), leaving one empties it; a click runs the row's
    // action and then sends the usage event, for every tag.
    void mouseEndterdInListItem(const std::string& tag);
    void mouseExitedOutListItem(const std::string& tag);
    void mouseClickedInListItem(const std::string& tag);

    bool leafdeskSupportState() const { return model("support Leafdesk"); }
    bool PravikScanSupportState() const { return model("support Pravik & Scan"); }
    bool discTaggerSupportState() const { return model("support DiscTagger"); }
    bool karteoSupportState() const { return model("support Karteo"); }
    bool qvReceiptSupportState() const { return model("support QVReceipt"); }
    bool verrowSupportState() const { return model("support Verrow"); }
    bool onlineRegistrationSupportState() const { return model("support Online Registration"); }
    bool solutionsCenterSupportState() const { return true; }
    bool suppliesInformationSupportState() const { return model("support SuppliesInfomation"); }
    bool eWSHelpSupportState() const { return model("support EWS Help"); }

    void leafdeskAction();
    void PravikScanAction();
    void discTagglerAction();
    void karteoAction();
    void qvReceiptAction();
    void verrowAction();
    void onlineRegistrationAction();
    void solutionsCenterAction();
    void suppliesInformationAction();
    void eWSHelpAction();

    // Addresses.
    std::string QSC_URL() const { return env_.sites.root; }
    std::string QSC_CGI_URL() const { return env_.sites.solutions; }
    std::string QSC_CGI_URL_STRIVO() const { return env_.sites.labelDownload; }
    // None when the address cannot be made (a text a URL cannot hold).
    std::optional<std::string> QSC_CGI_URL(const std::string& model, const std::string& language,
                                           const std::string& source) const;
    std::optional<std::string> QSC_CGI_URL_STRIVO(const std::string& model, const std::string& language,
                                                  const std::string& country) const;
    // The name between the first "Quorvel " and the first " series".
    static std::string QSC_CGI_Model(const std::string& modelName);
    // The registration's product: after the first "Quorvel ", blanks as
    // "_", percent-encoded.
    static std::string OnlineRegistration_Model(const std::string& modelName);
    // What the registration row opens; none without a base address.
    std::optional<std::string> onlineRegistrationURL() const;
    // What the support-site row opens; none when no address can be made.
    std::optional<std::string> solutionsCenterURL() const;
    // Major and minor number of the running system; empty when unknown.
    std::vector<int> getSystemVersion() const;
    std::string commonImagesFolderPath() const;
    void openURL(const std::string& url);

private:
    bool model(std::string_view key) const { return mQVModelInfo.getBool(key); }
    std::string modelText(std::string_view key) const { return mQVModelInfo.getString(key); }
    std::string T(std::string_view key, std::string_view fallback) const { return system_.text(key, fallback); }
    // Title and description keys of a row, with their defaults.
    struct Texts {
        std::string titleKey, titleDefault, descriptionKey, descriptionDefault;
    };
    std::optional<Texts> textsFor(const std::string& tag) const;
    void buildRows();
    void openURLOrFolder(const std::string& url, const std::string& folder);

    OnboarderSystem& system_;
    SupportEnvironment env_;
    std::string mCurrentModel;
    std::string mSerialNumber;
    Value mQVModelInfo;
    std::vector<SupportRow> rows_;
    std::string description_;
};

class SupportStepView {
public:
    explicit SupportStepView(OnboarderSystem& system, SupportEnvironment environment = SupportEnvironment::current());
    ~SupportStepView();
    SupportStepView(const SupportStepView&) = delete;
    SupportStepView& operator=(const SupportStepView&) = delete;

    // "INST_TXT_QS".
    const std::string& title() const { return title_; }

    // The machine's model from the record and its serial number, asked
    // through the system port (off the main thread); the rows come when
    // the answer does.
    void setList(const Value& device);
    // The given name and no serial number: the rows come at once.
    void setList_BT(const std::string& name);

    // True while the serial number is being asked.
    bool waiting() const { return waiting_; }
    SupportView& supportView() { return *supportView_; }
    const SupportView& supportView() const { return *supportView_; }
    // Called on the main thread when the rows are built.
    std::function<void()> onChange;

    // The blocking requests, run by the system port off the main thread:
    // USB records ask the machine in the job language, others the first
    // address over SNMP; none without either or without an answer.
    static std::optional<std::string> getSerialNumber(const Value& device);
    static std::optional<std::string> getSerialNumber(std::string_view address, std::uint8_t* connectionErrorStatus);

private:
    void filled(const std::string& modelName, const std::optional<std::string>& serial);

    OnboarderSystem& system_;
    std::string title_;
    std::unique_ptr<SupportView> supportView_;
    bool waiting_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The support site's answer addresses, for the wizard and its pages.
class QVFAQURL {
public:
    QVFAQURL() = delete;
    // The value of `key` in the media's common information list, or none.
    static Value FAQParamator(std::string_view key);
    // No parameter: the support site's root; with a model code: FAQ base,
    // parameter, model code, language and country joined by "/"; without
    // one: FAQ base and parameter.
    static std::string makeFAQ_URL(const std::optional<std::string>& parameter, const std::optional<std::string>& model,
                                   const SupportSites& sites = SupportSites::fromSettings(),
                                   const LocaleCodes& locale = currentLocaleCodes());
};

}  // namespace qv::onboarder
