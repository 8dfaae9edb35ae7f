#include "Client.h"

#include <avahi-common/error.h>

#include <sys/time.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

struct AvahiWatch {
    qv::bonjour::RunLoopPoll* poll;
    int fd;
    AvahiWatchEvent wanted;
    AvahiWatchEvent happened;
    AvahiWatchCallback callback;
    void* userdata;
    qv::RunLoop::Id id;
};

struct AvahiTimeout {
    qv::bonjour::RunLoopPoll* poll;
    AvahiTimeoutCallback callback;
    void* userdata;
    qv::RunLoop::Id id;
};

namespace qv::bonjour {
namespace {

unsigned toLoopEvents(AvahiWatchEvent e) {
    unsigned events = 0;
    if (e & AVAHI_WATCH_IN) events |= RunLoop::Read;
    if (e & AVAHI_WATCH_OUT) events |= RunLoop::Write;
    return events;
}

AvahiWatchEvent toAvahiEvents(unsigned events) {
    int e = 0;
    if (events & RunLoop::Read) e |= AVAHI_WATCH_IN;
    if (events & RunLoop::Write) e |= AVAHI_WATCH_OUT;
    if (events & RunLoop::Hangup) e |= AVAHI_WATCH_HUP;
    return static_cast<AvahiWatchEvent>(e);
}

RunLoopPoll* pollOf(const AvahiPoll* api) { return static_cast<RunLoopPoll*>(api->userdata); }

void arm(AvahiWatch* w) {
    RunLoop& loop = w->poll->loop();
    if (w->id) loop.unwatch(w->id);
    w->id = 0;
    if (!w->wanted) return;
    w->id = loop.watchFd(w->fd, toLoopEvents(w->wanted), [w](int fd, unsigned events) {
        w->happened = toAvahiEvents(events);
        RunLoopPoll::Guard guard(*w->poll);
        // Avahi may free the watch in its callback: w is not touched after.
        w->callback(w, fd, w->happened, w->userdata);
    });
}

AvahiWatch* watchNew(const AvahiPoll* api, int fd, AvahiWatchEvent event, AvahiWatchCallback callback, void* userdata) {
    auto* w = new AvahiWatch{pollOf(api), fd, event, static_cast<AvahiWatchEvent>(0), callback, userdata, 0};
    arm(w);
    return w;
}

void watchUpdate(AvahiWatch* w, AvahiWatchEvent event) {
    if (w->wanted == event && w->id) return;
    w->wanted = event;
    arm(w);
}

AvahiWatchEvent watchGetEvents(AvahiWatch* w) { return w->happened; }

void watchFree(AvahiWatch* w) {
    if (w->id) w->poll->loop().unwatch(w->id);
    delete w;
}

void timeoutUpdate(AvahiTimeout* t, const struct timeval* tv) {
    RunLoop& loop = t->poll->loop();
    if (t->id) loop.cancelTimer(t->id);
    t->id = 0;
    if (!tv) return;
    // Avahi's times are absolute on the wall clock.
    struct timeval now;
    gettimeofday(&now, nullptr);
    auto delay = std::chrono::seconds(tv->tv_sec - now.tv_sec) + std::chrono::microseconds(tv->tv_usec - now.tv_usec);
    if (delay < std::chrono::microseconds(0)) delay = std::chrono::microseconds(0);
    t->id = loop.addTimer(std::chrono::duration_cast<Clock::duration>(delay), std::nullopt, [t] {
        t->id = 0;
        RunLoopPoll::Guard guard(*t->poll);
        t->callback(t, t->userdata);
    });
}

AvahiTimeout* timeoutNew(const AvahiPoll* api, const struct timeval* tv, AvahiTimeoutCallback callback,
                         void* userdata) {
    auto* t = new AvahiTimeout{pollOf(api), callback, userdata, 0};
    timeoutUpdate(t, tv);
    return t;
}

void timeoutFree(AvahiTimeout* t) {
    if (t->id) t->poll->loop().cancelTimer(t->id);
    delete t;
}

std::mutex& poolMutex() {
    static std::mutex m;
    return m;
}
std::map<RunLoop*, std::weak_ptr<Client>>& pool() {
    static std::map<RunLoop*, std::weak_ptr<Client>> p;
    return p;
}

}  // namespace

RunLoopPoll::RunLoopPoll(RunLoop& loop) : loop_(loop) {
    api_.userdata = this;
    api_.watch_new = watchNew;
    api_.watch_update = watchUpdate;
    api_.watch_get_events = watchGetEvents;
    api_.watch_free = watchFree;
    api_.timeout_new = timeoutNew;
    api_.timeout_update = timeoutUpdate;
    api_.timeout_free = timeoutFree;
}

RunLoopPoll::~RunLoopPoll() = default;

Client::Client(RunLoop& loop) : poll_(loop) {}

Client::~Client() {
    if (client_) avahi_client_free(client_);
}

std::shared_ptr<Client> Client::forLoop(RunLoop& loop, Error* error) {
    std::lock_guard lock(poolMutex());
    auto& entry = pool()[&loop];
    if (auto existing = entry.lock(); existing && !existing->failed_) return existing;

    auto* raw = new Client(loop);
    // Freed inside an Avahi callback, the connection would be pulled from
    // under the library's own dispatch: then it goes at the loop's next turn.
    std::shared_ptr<Client> client(raw, [](Client* c) {
        if (c->poll_.dispatching())
            c->loop().post([c] { delete c; });
        else
            delete c;
    });
    int avahiError = 0;
    // Without AVAHI_CLIENT_NO_FAIL a missing daemon fails here at once
    // instead of waiting for one to appear.
    raw->client_ =
        avahi_client_new(raw->poll_.api(), static_cast<AvahiClientFlags>(0), &Client::stateChanged, raw, &avahiError);
    if (!raw->client_) {
        if (error) *error = Error::NoDaemon;
        std::fprintf(stderr, "bonjour: no mDNS daemon: %s\n", avahi_strerror(avahiError));
        pool().erase(&loop);
        return nullptr;
    }
    entry = client;
    if (error) *error = Error::None;
    return client;
}

void Client::stateChanged(AvahiClient*, AvahiClientState state, void* userdata) {
    auto* self = static_cast<Client*>(userdata);
    if (state == AVAHI_CLIENT_FAILURE && self->client_) self->fail();
}

void Client::fail() {
    if (failed_) return;
    failed_ = true;
    {
        std::lock_guard lock(poolMutex());
        auto it = pool().find(&loop());
        if (it != pool().end()) {
            auto current = it->second.lock();
            if (!current || current.get() == this) pool().erase(it);
        }
    }
    auto handlers = std::move(failureHandlers_);
    failureHandlers_.clear();
    for (auto& [token, handler] : handlers) handler();
}

Client::Token Client::onFailure(std::function<void()> handler) {
    Token token = nextToken_++;
    failureHandlers_.emplace(token, std::move(handler));
    return token;
}

void Client::removeFailureHandler(Token token) { failureHandlers_.erase(token); }

}  // namespace qv::bonjour
