#pragma once
// The machine's side of the USB wireless setup conversation: it cuts what
// the host writes into jobs (ESC "%-12345X@PJL" ... ESC "%-12345X"), tells
// what each job is, answers from a script, and records every job with the
// time it arrived on the given clock, so a test reads what the machine got.
//
// Plug it into a MachineModel (`jobs`) to put it behind the simulated bus or
// the umockdev-emulated one. Thread-safe.

#include "qv/Clock.h"
#include "qvtest/usb/MachineModel.h"

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qvtest::usb {

enum class JobKind {
    ScanStart,      // DEFAULT 458845:31-3a
    ScanRead,       // INFO AVAILABLEWLAN
    StatusInquiry,  // DEFAULT query 458867, INQUIRE OBJQVNET
    ReportInquiry,  // DEFAULT query 459619, INQUIRE OBJQVNET
    Inquiry,        // DEFAULT query of another object, INQUIRE OBJQVNET
    BackToWired,    // 459138.2:0, 459138.1:1
    Setting,        // DEFAULT lines beginning with 458867:0
    Other,
};
const char* toString(JobKind k);

struct ReceivedJob {
    qv::Clock::time_point at;  // when its closing UEL arrived
    JobKind kind = JobKind::Other;
    std::string frame;               // the whole job as received
    std::string body;                // between "@PJL" CR LF and the closing UEL
    std::vector<std::string> lines;  // the body's lines without CR LF
    // The DEFAULT OBJQVNET lines in order: identifier and value (a query
    // has no value).
    std::vector<std::pair<std::string, std::optional<std::string>>> entries;

    // The value of the first DEFAULT line for `id`.
    std::optional<std::string> value(const std::string& id) const;
    // The identifiers in order.
    std::vector<std::string> ids() const;
};

// The records of a scan reply. Fields are given plain; the machine escapes
// "," and "$" as it sends them.
struct ScanRecords {
    std::vector<std::string> deviceKeys{"458843", "458842", "Auth", "458971.2", "459333"};
    std::vector<std::string> device{"1;3;4-8;11", "1f", "1f047", "00:80:92:aa:bb:cc", "2"};
    std::vector<std::string> networkKeys{"458848.*", "458849.*", "458850.*", "458851.*", "458852.*",
                                         "458853.*", "458854.*", "459713.*", "459714.*"};
    std::vector<std::vector<std::string>> networks{{"HomeNet", "5", "1", "6", "4", "2", "2", "3", "4"}};
    std::vector<std::string> certKeys{"459331.*", "459332.*"};
    std::vector<std::vector<std::string>> certs;

    // The scan value: the record count, CR LF, one line per record, each
    // ended by CR LF.
    std::string value() const;
};

struct WirelessScript {
    ScanRecords records;
    // The values answered to successive scan reads (the last one repeats);
    // empty: every read gets records.value().
    std::vector<std::string> scanValues;
    // Status digits per setting attempt: the n-th setting job's polls read
    // the digits of entry n in turn (its last digit repeats; so does the
    // last entry).
    std::vector<std::string> statusPerAttempt{"1"};
    std::string reportCode = "7";                  // answered as "459619:" + code
    std::map<std::string, std::string> inquiries;  // other objects: id -> value
    // Raw answers that replace the scripted one, per kind, in order.
    std::map<JobKind, std::deque<std::string>> raw;
    // Answers come this long after their job (on the machine's clock).
    qv::Clock::duration delay{};
    std::set<JobKind> silent;  // jobs of these kinds are never answered
};

class WirelessSetupMachine final : public JobPeer {
public:
    explicit WirelessSetupMachine(qv::Clock& clock, WirelessScript script = {});

    std::string feed(const std::string& bytes) override;
    std::string due() override;

    std::vector<ReceivedJob> jobs() const;
    std::vector<ReceivedJob> jobs(JobKind kind) const;
    std::string strayBytes() const;  // bytes outside any job
    void setScript(WirelessScript script);

    // The answer forms the machine uses.
    static std::string scanAnswer(const std::string& value);
    static std::string inquireAnswer(const std::string& value);

private:
    std::string answer(const ReceivedJob& job);

    qv::Clock& clock_;
    mutable std::mutex m_;
    WirelessScript script_;
    std::string pending_;
    std::string stray_;
    std::vector<ReceivedJob> jobs_;
    std::size_t scanReads_ = 0;
    std::size_t settings_ = 0;
    std::size_t polls_ = 0;  // of the current attempt
    std::vector<std::pair<qv::Clock::time_point, std::string>> later_;
};

// Classification of one job body (exposed for tests of the machine itself).
JobKind classifyJob(const ReceivedJob& job);

}  // namespace qvtest::usb
