#pragma once
// A USB machine as tests describe it, and the job-language responder that
// answers for it. One model drives both the kernel-level emulation
// (EmulatedBus.h, through umockdev and the real libusb) and the simulated
// bus of platform/usb (toSimSpec), so the two answer alike.

#include "qv/usb/SimBus.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#ifndef QV_MAKER_USB_VENDOR_ID
#define QV_MAKER_USB_VENDOR_ID 0xFA2C
#endif

namespace qvtest::usb {

inline constexpr std::uint16_t kMakerVendorId = QV_MAKER_USB_VENDOR_ID;
inline constexpr std::uint16_t kForeignVendorId = 0xFB17;  // some other vendor, for the filter file

// Shape of interface 0.
enum class Layout {
    BulkPair,              // bulk OUT 0x01 and bulk IN 0x82, 512 bytes
    BulkPairAndInterrupt,  // plus interrupt IN 0x83
    NoEndpoints,           // setting 0 has none, and there is no setting 1
    NoEndpointsAlt1Full,   // setting 0 has none; setting 1 has 13 (bulk pair first)
    NoEndpointsAlt1Short,  // setting 0 has none; setting 1 has the bulk pair only
};

// A job-language peer that hears every byte the host writes, beside the
// line responder below: it answers whole jobs, now or later.
class JobPeer {
public:
    virtual ~JobPeer() = default;
    // Bytes written by the host; returns what the machine answers now.
    virtual std::string feed(const std::string& bytes) = 0;
    // Answers that have come due since they were held back.
    virtual std::string due() { return {}; }
};

struct MachineModel {
    std::uint16_t vendorId = kMakerVendorId;
    std::uint16_t productId = 0x1000;
    std::string manufacturer = "Quorvel";
    std::string product = "QV-L1000";
    // nullopt: the descriptor has no serial-number string; "" an empty one.
    std::optional<std::string> serial = std::string("E12345678");
    // GET_DEVICE_ID payload without its two length bytes; nullopt: the
    // request stalls. The default is the default model's.
    std::optional<std::string> deviceId = std::string("MFG:Quorvel;CMD:PJL,PCL;MDL:QV-L1000;CLS:PRINTER;");
    Layout layout = Layout::BulkPair;
    std::uint8_t interfaceClass = 7;  // 3 a keyboard, 8 a disk: not printers
    std::uint8_t interfaceSubClass = 1;
    std::uint8_t interfaceProtocol = 2;
    // Kernel driver bound to interface 0 at plug time ("usblp", "usbhid",
    // "usb-storage"), or none.
    std::string kernelDriver;

    std::uint8_t bus = 1;
    std::uint8_t address = 2;
    std::vector<std::uint8_t> ports{1};

    int busyClaims = 0;         // claims refused as busy before the machine is free
    bool busyForever = false;   // another client holds it for good
    bool neverAnswers = false;  // takes every write and never says a word
    std::string staleBytes;     // waiting in the IN pipe before anything is asked
    // Bytes the OUT pipe takes before it stops taking more (its writes then
    // stay pending until they time out); 0: no limit.
    std::size_t outLimit = 0;
    // Job-language answers: the command line as sent (without CR LF) to the
    // lines of its answer; see PjlResponder.
    std::map<std::string, std::vector<std::string>> answers;
    // When set, also hears every write and answers beside the responder
    // (WirelessSetupMachine.h); shared by every copy of the model.
    std::shared_ptr<JobPeer> jobs;
};

// A device id of exactly `length` bytes (payload, without the length
// bytes) that starts with the usual keys of `m` and is padded in a comment
// key, for the lengths the reader treats differently (up to 253, above).
std::string deviceIdOfLength(const MachineModel& m, std::size_t length);

// The machine's job-language side: collects what the host writes and, for
// every complete "@PJL ..." line (other than a bare "@PJL"), answers with an
// echo of the line, its answer lines, each ended by CR LF, and a form feed.
// Built in: "@PJL DINQUIRE SERIALNUMPRN" (the quoted serial number) and
// "@PJL INFO ID" (the quoted product); the model's answers come first.
// Unknown commands get no answer. Thread-safe.
class PjlResponder {
public:
    explicit PjlResponder(const MachineModel& m);
    // Bytes written by the host; returns what the machine answers now.
    std::string feed(const std::string& bytes);
    std::vector<std::string> commands() const;  // every command line seen

private:
    mutable std::mutex m_;
    std::map<std::string, std::vector<std::string>> answers_;
    std::string pending_;
    std::vector<std::string> seen_;
};

// Reads scripted answers: blocks of a command line in brackets followed by
// its answer lines; "#" starts a comment line; "\\r", "\\n", "\\f", "\\\\"
// and "\\xHH" escapes in answer lines. For example:
//   [@PJL INFO QVFIRMWARE]
//   SPEC="1.0"
//   MODEL="QV-L1000"
// Returns false with `error` set for a malformed file.
bool parseAnswers(const std::string& text, std::map<std::string, std::vector<std::string>>& out, std::string& error);

// The same machine on platform/usb's simulated bus, with its responder,
// busy claims, stale bytes and silence.
std::shared_ptr<qv::usb::SimMachine> plugSim(qv::usb::SimBus& bus, const MachineModel& m);
qv::usb::SimMachineSpec toSimSpec(const MachineModel& m);

// Descriptor bytes of the model (device descriptor; configuration).
std::vector<std::uint8_t> deviceDescriptorBytes(const MachineModel& m);
std::vector<std::uint8_t> configDescriptorBytes(const MachineModel& m);

}  // namespace qvtest::usb
