#pragma once
// What the launcher's flow asks of any page it shows: which page it is and
// its usage event on Next. Pages hold no flow logic.

#include <string_view>

namespace qv::welcomer {

class LauncherPage {
public:
    virtual ~LauncherPage() = default;
    // The page's interface name ("ModelListView", "ConnectionTypeView", ...).
    virtual std::string_view pageName() const = 0;
    virtual void sendLog() = 0;
};

}  // namespace qv::welcomer
