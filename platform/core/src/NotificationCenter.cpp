#include "qv/NotificationCenter.h"

#include <algorithm>

namespace qv {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, Observer observer) {
    std::lock_guard lock(mutex_);
    Token token = nextToken_++;
    entries_.push_back(std::make_shared<Entry>(Entry{token, std::move(name), std::move(observer)}));
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e->token == token; });
    if (it == entries_.end()) return;
    (*it)->removed = true;
    entries_.erase(it);
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<std::shared_ptr<Entry>> snapshot;
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_)
            if (e->name.empty() || e->name == notification.name) snapshot.push_back(e);
    }
    for (const auto& e : snapshot) {
        {
            std::lock_guard lock(mutex_);
            if (e->removed) continue;
        }
        // Called without the lock, so observers may add, remove and post.
        e->observer(notification);
    }
}

void NotificationCenter::post(std::string name, std::any object, Notification::UserInfo userInfo) {
    post(Notification{std::move(name), std::move(object), std::move(userInfo)});
}

}  // namespace qv
