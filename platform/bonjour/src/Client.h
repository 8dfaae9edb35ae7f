#pragma once
// One connection to the mDNS daemon per run loop, with Avahi's poll
// interface driven by that loop.

#include "qv/RunLoop.h"
#include "qv/bonjour/Bonjour.h"

#include <avahi-client/client.h>
#include <avahi-common/watch.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace qv::bonjour {

// Avahi's poll interface over a qv::RunLoop.
class RunLoopPoll {
public:
    explicit RunLoopPoll(RunLoop& loop);
    ~RunLoopPoll();
    RunLoopPoll(const RunLoopPoll&) = delete;
    RunLoopPoll& operator=(const RunLoopPoll&) = delete;

    const AvahiPoll* api() const { return &api_; }
    RunLoop& loop() const { return loop_; }
    // True while an Avahi callback runs: objects it frees must outlive it.
    bool dispatching() const { return depth_ > 0; }

    struct Guard {
        explicit Guard(RunLoopPoll& p) : poll(p) { ++poll.depth_; }
        ~Guard() { --poll.depth_; }
        RunLoopPoll& poll;
    };

private:
    RunLoop& loop_;
    AvahiPoll api_{};
    int depth_ = 0;
};

class Client {
public:
    using Token = std::uint64_t;

    // The connection of `loop`, made on first use; null with `error` set
    // when the daemon cannot be reached. A connection whose daemon went
    // away is not handed out again.
    static std::shared_ptr<Client> forLoop(RunLoop& loop, Error* error);

    AvahiClient* avahi() const { return client_; }
    RunLoop& loop() const { return poll_.loop(); }
    RunLoopPoll& poll() { return poll_; }
    bool failed() const { return failed_; }

    // Called once when the daemon goes away.
    Token onFailure(std::function<void()> handler);
    void removeFailureHandler(Token token);

    ~Client();

private:
    explicit Client(RunLoop& loop);
    static void stateChanged(AvahiClient* client, AvahiClientState state, void* userdata);
    void fail();

    RunLoopPoll poll_;
    AvahiClient* client_ = nullptr;
    bool failed_ = false;
    Token nextToken_ = 1;
    std::map<Token, std::function<void()>> failureHandlers_;
};

}  // namespace qv::bonjour
