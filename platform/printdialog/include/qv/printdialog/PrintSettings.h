#pragma once
// The job's print settings as the dialog keeps them: typed values by key,
// and the job's name. Header-only: a plug-in uses it without linking the host.

#include "qv/Value.h"

#include <string>
#include <string_view>
#include <utility>

namespace qv::pde {

class PrintSettings {
public:
    // Null when the key is not set.
    const Value* value(std::string_view key) const {
        auto it = values_.find(key);
        return it == values_.end() ? nullptr : &it->second;
    }
    // Setting none removes the key.
    void setValue(std::string key, Value value) {
        if (value.isNone()) {
            auto it = values_.find(key);
            if (it != values_.end()) values_.erase(it);
            return;
        }
        values_.insert_or_assign(std::move(key), std::move(value));
    }
    const Value::Dict& values() const { return values_; }

    const std::string& jobName() const { return jobName_; }
    void setJobName(std::string name) { jobName_ = std::move(name); }

private:
    Value::Dict values_;
    std::string jobName_;
};

}  // namespace qv::pde
