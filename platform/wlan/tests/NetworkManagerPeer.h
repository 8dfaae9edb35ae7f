#pragma once
// NetworkManager for real, never the machine's own: it runs in a network
// namespace of its own, chrooted into an overlay of / in a private mount
// namespace (every file it writes lands in the overlay's upper folder),
// on a private system bus. Each process is stopped by its own id and the
// namespace and folders go with the object. Needs root and the
// network-manager package.

#include "AvahiPeers.h"

#include <filesystem>
#include <string>

namespace qvwlantest {

class NetworkManagerPeer {
public:
    // `withEthernet`: a veth pair in the namespace, so there are devices
    // but none of them wireless.
    explicit NetworkManagerPeer(bool withEthernet = true);
    ~NetworkManagerPeer();
    NetworkManagerPeer(const NetworkManagerPeer&) = delete;
    NetworkManagerPeer& operator=(const NetworkManagerPeer&) = delete;

    // Why it cannot run here (not root, no NetworkManager), else empty.
    static std::string unavailableReason();

    bool ok() const { return ok_; }
    std::string busAddress() const { return "unix:path=" + socket_.string(); }
    pid_t pid() const { return nm_.pid(); }
    std::string log() const { return nm_.log(); }
    // Everything NetworkManager wrote, under the overlay's upper folder.
    const std::filesystem::path& upper() const { return upper_; }
    // Stops NetworkManager and leaves its bus running.
    void stopNetworkManager() { nm_.stop(); }

private:
    qvavahitest::TempDir dir_;
    std::string netns_;
    std::filesystem::path share_, upper_, socket_;
    qvavahitest::Child bus_, nm_;
    bool ok_ = false;
};

// Points this process's system bus at the peer's for one scope.
class UsePeerBus {
public:
    explicit UsePeerBus(const NetworkManagerPeer& peer);
    ~UsePeerBus();
    UsePeerBus(const UsePeerBus&) = delete;
    UsePeerBus& operator=(const UsePeerBus&) = delete;

private:
    std::optional<std::string> old_;
};

}  // namespace qvwlantest
