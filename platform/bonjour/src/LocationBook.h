#pragma once
// Where a browser currently sees each service: the interfaces and address
// families it was reported on and not yet removed from.

#include "qv/bonjour/Bonjour.h"

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace qv::bonjour {

std::string withoutTrailingDot(std::string_view text);

class LocationBook {
public:
    void add(const std::string& name, const std::string& type, const std::string& domain, Location l) {
        auto& list = book_[{name, type, domain}];
        if (std::find(list.begin(), list.end(), l) == list.end()) list.push_back(l);
    }
    void remove(const std::string& name, const std::string& type, const std::string& domain, Location l) {
        auto it = book_.find({name, type, domain});
        if (it == book_.end()) return;
        std::erase(it->second, l);
        if (it->second.empty()) book_.erase(it);
    }
    std::vector<Location> locations(const std::string& name, const std::string& type, const std::string& domain) const {
        auto it = book_.find({name, type, domain});
        return it == book_.end() ? std::vector<Location>{} : it->second;
    }

private:
    std::map<std::tuple<std::string, std::string, std::string>, std::vector<Location>> book_;
};

}  // namespace qv::bonjour
