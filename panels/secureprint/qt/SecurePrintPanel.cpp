#include "SecurePrintPanel.h"

#include "ui_QVSecurePrint.h"

#include "qv/Process.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace qv::secureprint {
namespace {

std::string LoginName() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr) {
        return found->pw_name;
    }
    return {};
}

// A help book is a folder of pages; the anchor names a place on its first.
void OpenHelp(const std::filesystem::path& book, const std::string&, const std::string& anchor) {
    Process::openURL("file://" + (book / "index.html").string() + "#" + anchor);
}

}  // namespace

std::shared_ptr<SecurePrintPanel> SecurePrintPanel::create(std::shared_ptr<pde::PDEPluginCallback> host,
                                                           std::shared_ptr<const Bundle> bundle) {
    return create(std::move(host), std::move(bundle), Services{LoginName, nullptr, OpenHelp});
}

std::shared_ptr<SecurePrintPanel> SecurePrintPanel::create(std::shared_ptr<pde::PDEPluginCallback> host,
                                                           std::shared_ptr<const Bundle> bundle, Services services) {
    auto panel = std::make_shared<SecurePrintPanel>(Private{});
    panel->alerts_ = std::make_unique<QtAlerts>();
    if (services.alerts == nullptr) services.alerts = panel->alerts_.get();
    panel->logic_ = QVSecurePrint::initWithCallback(std::move(host), std::move(bundle), std::move(services));
    if (!panel->logic_) return nullptr;
    return panel;
}

SecurePrintPanel::SecurePrintPanel(Private) {}

SecurePrintPanel::~SecurePrintPanel() {
    viewGone();
    delete view_.data();
}

void SecurePrintPanel::viewGone() {
    if (logic_) logic_->setControls({});
}

QWidget* SecurePrintPanel::panelView() noexcept {
    if (view_) return view_;
    auto* view = new QWidget;
    ui_ = std::make_unique<Ui::QVSecurePrint>();
    ui_->setupUi(view);
    view_ = view;
    alerts_->setAnchor(view);

    secureButton_ = std::make_unique<QtCheckBox>(ui_->secureButton);
    usernameStatic_ = std::make_unique<QtLabel>(ui_->UsernameStatic);
    jobnameStatic_ = std::make_unique<QtLabel>(ui_->JobnameStatic);
    passwordStatic_ = std::make_unique<QtLabel>(ui_->PasswordStatic);
    usernameText_ = std::make_unique<QtText>(ui_->UsernameText);
    jobnameText_ = std::make_unique<QtText>(ui_->JobnameText);
    passwordText_ = std::make_unique<QtText>(ui_->PasswordText);
    logic_->setControls({secureButton_.get(), usernameStatic_.get(), usernameText_.get(), jobnameStatic_.get(),
                         jobnameText_.get(), passwordStatic_.get(), passwordText_.get()});

    QObject::connect(ui_->secureButton, &QCheckBox::clicked, view, [this] { logic_->secureChanged(); });
    QObject::connect(ui_->UsernameText, &QLineEdit::textEdited, view,
                     [this] { logic_->controlTextDidChange(Field::UserName); });
    QObject::connect(ui_->JobnameText, &QLineEdit::textEdited, view,
                     [this] { logic_->controlTextDidChange(Field::JobName); });
    QObject::connect(ui_->PasswordText, &QLineEdit::textEdited, view,
                     [this] { logic_->controlTextDidChange(Field::Password); });
    // The dialog may delete the view with its window: the logic lets go of it.
    QObject::connect(view, &QObject::destroyed, [this] { viewGone(); });
    return view;
}

std::string SecurePrintPanel::panelName() noexcept { return logic_->panelName(); }
std::string SecurePrintPanel::panelKind() noexcept { return logic_->panelKind(); }
std::vector<std::string> SecurePrintPanel::supportedPPDOptionKeys() noexcept {
    return logic_->supportedPPDOptionKeys();
}
// The panel marks no PPD options: nothing to follow.
void SecurePrintPanel::PPDOptionKeyValueDidChange(const std::string&, const std::string&) noexcept {}
void SecurePrintPanel::willShow() noexcept { logic_->willShow(); }
bool SecurePrintPanel::shouldHide() noexcept { return logic_->shouldHide(); }
bool SecurePrintPanel::shouldPrint() noexcept { return logic_->shouldPrint(); }
bool SecurePrintPanel::restoreValuesAndReturnError(std::string*) noexcept {
    return logic_->restoreValuesAndReturnError();
}
bool SecurePrintPanel::saveValuesAndReturnError(std::string*) noexcept { return logic_->saveValuesAndReturnError(); }
Value SecurePrintPanel::summaryInfo() noexcept { return logic_->summaryInfo(); }
bool SecurePrintPanel::shouldShowHelp() noexcept { return logic_->shouldShowHelp(); }

}  // namespace qv::secureprint
