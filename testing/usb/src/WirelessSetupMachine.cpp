#include "qvtest/usb/WirelessSetupMachine.h"

#include <algorithm>

namespace qvtest::usb {

namespace {

const std::string kUEL = "\x1b%-12345X";
const std::string kDefault = "@PJL DEFAULT OBJQVNET=\"";
const std::string kInquire = "@PJL INQUIRE OBJQVNET";
const std::string kScanRead = "@PJL INFO AVAILABLEWLAN";
// A host that never closes its job must not make the machine hold it all.
constexpr std::size_t kMaxPending = 1u << 20;

std::string escapeField(const std::string& f) {
    std::string s;
    for (char c : f) {
        if (c == '$')
            s += "$$";
        else if (c == ',')
            s += "$,";
        else
            s += c;
    }
    return s;
}

std::string recordLine(const std::string& kind, const std::vector<std::string>& fields) {
    std::string s = kind;
    for (const auto& f : fields) s += "," + escapeField(f);
    return s + "\r\n";
}

void parseBody(ReceivedJob& job) {
    std::size_t at = 0;
    const std::string& b = job.body;
    while (at < b.size()) {
        std::size_t nl = b.find('\n', at);
        std::string line = b.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? b.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        job.lines.push_back(line);
        if (line.rfind(kDefault, 0) == 0 && line.size() > kDefault.size() && line.back() == '"') {
            std::string inner = line.substr(kDefault.size(), line.size() - kDefault.size() - 1);
            std::size_t colon = inner.find(':');
            if (colon == std::string::npos)
                job.entries.emplace_back(inner, std::nullopt);
            else
                job.entries.emplace_back(inner.substr(0, colon), inner.substr(colon + 1));
        }
    }
}

}  // namespace

const char* toString(JobKind k) {
    switch (k) {
    case JobKind::ScanStart: return "scan start";
    case JobKind::ScanRead: return "scan read";
    case JobKind::StatusInquiry: return "status inquiry";
    case JobKind::ReportInquiry: return "report inquiry";
    case JobKind::Inquiry: return "inquiry";
    case JobKind::BackToWired: return "back to wired";
    case JobKind::Setting: return "setting";
    case JobKind::Other: return "other";
    }
    return "?";
}

std::optional<std::string> ReceivedJob::value(const std::string& id) const {
    for (const auto& [k, v] : entries)
        if (k == id) return v;
    return std::nullopt;
}

std::vector<std::string> ReceivedJob::ids() const {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.first);
    return out;
}

std::string ScanRecords::value() const {
    std::string lines;
    std::size_t n = 0;
    auto add = [&](const std::string& kind, const std::vector<std::string>& f) {
        lines += recordLine(kind, f);
        ++n;
    };
    if (!deviceKeys.empty()) {
        add("LDEV", deviceKeys);
        add("VDEV", device);
    }
    if (!networkKeys.empty()) {
        add("LAP", networkKeys);
        for (const auto& v : networks) add("VAP", v);
    }
    if (!certs.empty()) {
        add("LCE", certKeys);
        for (const auto& v : certs) add("VCE", v);
    }
    return std::to_string(n) + "\r\n" + lines;
}

JobKind classifyJob(const ReceivedJob& job) {
    const auto& l = job.lines;
    const auto& e = job.entries;
    if (l.size() == 1 && l[0] == kScanRead) return JobKind::ScanRead;
    if (l.size() == 1 && e.size() == 1 && e[0].first == "458845" && e[0].second == "31-3a") return JobKind::ScanStart;
    if (l.size() == 2 && e.size() == 1 && !e[0].second && l[1] == kInquire) {
        if (e[0].first == "458867") return JobKind::StatusInquiry;
        if (e[0].first == "459619") return JobKind::ReportInquiry;
        return JobKind::Inquiry;
    }
    if (l.size() == 2 && e.size() == 2 && e[0] == std::pair<std::string, std::optional<std::string>>{"459138.2", "0"} &&
        e[1] == std::pair<std::string, std::optional<std::string>>{"459138.1", "1"})
        return JobKind::BackToWired;
    if (e.size() > 1 && e.size() == l.size() && e[0].first == "458867" && e[0].second == "0") return JobKind::Setting;
    return JobKind::Other;
}

WirelessSetupMachine::WirelessSetupMachine(qv::Clock& clock, WirelessScript script)
    : clock_(clock), script_(std::move(script)) {}

void WirelessSetupMachine::setScript(WirelessScript script) {
    std::lock_guard l(m_);
    script_ = std::move(script);
}

std::string WirelessSetupMachine::scanAnswer(const std::string& value) {
    return kScanRead + "\r\n\"" + value + "\"\r\n\f";
}

std::string WirelessSetupMachine::inquireAnswer(const std::string& value) {
    return kInquire + "\r\n\"" + value + "\"\r\n\f";
}

std::string WirelessSetupMachine::feed(const std::string& bytes) {
    std::lock_guard l(m_);
    pending_ += bytes;
    std::string now;
    for (;;) {
        const std::size_t open = pending_.find(kUEL + "@PJL");
        if (open == std::string::npos) {
            // Keep what may be the start of a job.
            const std::size_t keep = std::min(pending_.size(), kUEL.size() + 3);
            stray_ += pending_.substr(0, pending_.size() - keep);
            pending_.erase(0, pending_.size() - keep);
            break;
        }
        const std::size_t close = pending_.find(kUEL, open + kUEL.size());
        if (close == std::string::npos) {
            stray_ += pending_.substr(0, open);
            pending_.erase(0, open);
            if (pending_.size() > kMaxPending) {
                stray_ += pending_;
                pending_.clear();
            }
            break;
        }
        stray_ += pending_.substr(0, open);
        ReceivedJob job;
        job.at = clock_.now();
        job.frame = pending_.substr(open, close + kUEL.size() - open);
        std::string inner = pending_.substr(open + kUEL.size(), close - open - kUEL.size());
        pending_.erase(0, close + kUEL.size());
        // "@PJL" CR LF opens the body.
        std::size_t start = inner.find('\n');
        job.body = start == std::string::npos ? std::string() : inner.substr(start + 1);
        parseBody(job);
        job.kind = classifyJob(job);
        std::string a = answer(job);
        jobs_.push_back(std::move(job));
        if (a.empty()) continue;
        if (script_.delay > qv::Clock::duration::zero())
            later_.emplace_back(clock_.now() + script_.delay, a);
        else
            now += a;
    }
    return now;
}

std::string WirelessSetupMachine::due() {
    std::lock_guard l(m_);
    std::string out;
    const auto t = clock_.now();
    auto it = later_.begin();
    // In order: a later answer never overtakes an earlier one.
    while (it != later_.end() && it->first <= t) {
        out += it->second;
        ++it;
    }
    later_.erase(later_.begin(), it);
    return out;
}

// Called with the lock held.
std::string WirelessSetupMachine::answer(const ReceivedJob& job) {
    if (job.kind == JobKind::Setting) {
        ++settings_;
        polls_ = 0;
    }
    std::string scripted;
    switch (job.kind) {
    case JobKind::ScanRead: {
        const auto& v = script_.scanValues;
        scripted = scanAnswer(v.empty() ? script_.records.value() : v[std::min(scanReads_, v.size() - 1)]);
        ++scanReads_;
        break;
    }
    case JobKind::StatusInquiry: {
        const auto& plan = script_.statusPerAttempt;
        std::string digits = plan.empty() ? "0" : plan[std::min(settings_ ? settings_ - 1 : 0, plan.size() - 1)];
        if (digits.empty()) digits = "0";
        scripted = inquireAnswer("458867:" + std::string(1, digits[std::min(polls_, digits.size() - 1)]));
        ++polls_;
        break;
    }
    case JobKind::ReportInquiry: scripted = inquireAnswer("459619:" + script_.reportCode); break;
    case JobKind::Inquiry: {
        auto it = script_.inquiries.find(job.entries[0].first);
        if (it != script_.inquiries.end()) scripted = inquireAnswer(it->second);
        break;
    }
    default: break;
    }
    if (script_.silent.count(job.kind)) return {};
    auto raw = script_.raw.find(job.kind);
    if (raw != script_.raw.end() && !raw->second.empty()) {
        std::string r = raw->second.front();
        raw->second.pop_front();
        return r;
    }
    return scripted;
}

std::vector<ReceivedJob> WirelessSetupMachine::jobs() const {
    std::lock_guard l(m_);
    return jobs_;
}

std::vector<ReceivedJob> WirelessSetupMachine::jobs(JobKind kind) const {
    std::lock_guard l(m_);
    std::vector<ReceivedJob> out;
    std::copy_if(jobs_.begin(), jobs_.end(), std::back_inserter(out),
                 [&](const ReceivedJob& j) { return j.kind == kind; });
    return out;
}

std::string WirelessSetupMachine::strayBytes() const {
    std::lock_guard l(m_);
    return stray_;
}

}  // namespace qvtest::usb
