#pragma once
// In-process notifications: posted by name, delivered synchronously to the
// observers of that name (and of all names), in the order they were added.

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct Notification {
    using UserInfo = std::map<std::string, std::any, std::less<>>;

    std::string name;
    std::any object;  // the sender or subject, as posted (often a shared_ptr)
    UserInfo userInfo;

    // The user-information entry `key` if it holds a T, else null.
    template <class T>
    const T* get(std::string_view key) const {
        auto it = userInfo.find(key);
        return it == userInfo.end() ? nullptr : std::any_cast<T>(&it->second);
    }
};

class NotificationCenter {
public:
    using Token = std::uint64_t;  // never 0
    using Observer = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // An empty name observes every notification.
    Token addObserver(std::string name, Observer observer);
    // Safe at any time, also from inside an observer: once it returns, the
    // observer is not called again, not even by a post under way on this
    // thread.
    void removeObserver(Token token);

    // Calls the observers on the posting thread before returning. Observers
    // added during a post see only later posts.
    void post(const Notification& notification);
    void post(std::string name, std::any object = {}, Notification::UserInfo userInfo = {});

private:
    struct Entry {
        Token token;
        std::string name;
        Observer observer;
        bool removed = false;  // guarded by mutex_
    };

    std::mutex mutex_;
    Token nextToken_ = 1;
    std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace qv
