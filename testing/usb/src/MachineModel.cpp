#include "qvtest/usb/MachineModel.h"

#include <cctype>
#include <cstdio>

namespace qvtest::usb {

using namespace qv::usb;

namespace {

ConfigInfo configOf(const MachineModel& m) {
    AltSettingInfo a0;
    a0.interfaceClass = m.interfaceClass;
    a0.interfaceSubClass = m.interfaceSubClass;
    a0.interfaceProtocol = m.interfaceProtocol;
    const EndpointInfo out{0x01, 2, 512, 0}, in{0x82, 2, 512, 0}, intr{0x83, 3, 64, 8};
    AltSettingInfo a1 = a0;
    a1.alternateSetting = 1;
    std::vector<AltSettingInfo> alts;
    switch (m.layout) {
    case Layout::BulkPair:
        a0.endpoints = {out, in};
        alts = {a0};
        break;
    case Layout::BulkPairAndInterrupt:
        a0.endpoints = {out, in, intr};
        alts = {a0};
        break;
    case Layout::NoEndpoints: alts = {a0}; break;
    case Layout::NoEndpointsAlt1Full:
        a1.endpoints = {out, in, intr};
        for (std::uint8_t n = 4; a1.endpoints.size() < 13; ++n)
            a1.endpoints.push_back({std::uint8_t(n % 2 ? (0x80 | n) : n), 2, 512, 0});
        alts = {a0, a1};
        break;
    case Layout::NoEndpointsAlt1Short:
        a1.endpoints = {out, in};
        alts = {a0, a1};
        break;
    }
    ConfigInfo c;
    c.configurationValue = 1;
    c.interfaces = {InterfaceInfo{0, alts}};
    return c;
}

DeviceDescriptor descriptorOf(const MachineModel& m) {
    return DeviceDescriptor{0x0200, 0, 0, 0, 64, m.vendorId, m.productId, 0x0100, 1, 2, std::uint8_t(m.serial ? 3 : 0),
                            1};
}

std::string crlfLines(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

}  // namespace

std::vector<std::uint8_t> deviceDescriptorBytes(const MachineModel& m) { return descriptorOf(m).bytes(); }

std::vector<std::uint8_t> configDescriptorBytes(const MachineModel& m) {
    const ConfigInfo c = configOf(m);
    std::vector<std::uint8_t> out{9, 2, 0, 0, std::uint8_t(c.interfaces.size()), c.configurationValue, 0, 0xC0, 50};
    for (const auto& i : c.interfaces)
        for (const auto& a : i.altSettings) {
            out.insert(out.end(), {9, 4, i.number, a.alternateSetting, std::uint8_t(a.endpoints.size()),
                                   a.interfaceClass, a.interfaceSubClass, a.interfaceProtocol, 0});
            for (const auto& e : a.endpoints)
                out.insert(out.end(), {7, 5, e.address, e.attributes, std::uint8_t(e.maxPacketSize & 0xFF),
                                       std::uint8_t(e.maxPacketSize >> 8), e.interval});
        }
    out[2] = std::uint8_t(out.size() & 0xFF);
    out[3] = std::uint8_t(out.size() >> 8);
    return out;
}

std::string deviceIdOfLength(const MachineModel& m, std::size_t length) {
    std::string id = "MFG:" + m.manufacturer + ";CMD:PJL;MDL:" + m.product + ";CLS:PRINTER;DES:";
    if (id.size() + 1 > length) return id.substr(0, length);
    std::string pad;
    for (std::size_t i = 0; id.size() + pad.size() + 1 < length; ++i) pad += char('a' + i % 26);
    return id + pad + ";";
}

PjlResponder::PjlResponder(const MachineModel& m) : answers_(m.answers) {
    if (m.serial) answers_.emplace("@PJL DINQUIRE SERIALNUMPRN", std::vector<std::string>{"\"" + *m.serial + "\""});
    answers_.emplace("@PJL INFO ID", std::vector<std::string>{"\"" + m.product + "\""});
}

std::string PjlResponder::feed(const std::string& bytes) {
    std::lock_guard l(m_);
    pending_ += bytes;
    std::string reply;
    for (;;) {
        std::size_t at = pending_.find("@PJL");
        if (at == std::string::npos) {
            // Keep a tail that may be the start of "@PJL".
            if (pending_.size() > 3) pending_.erase(0, pending_.size() - 3);
            break;
        }
        std::size_t end = pending_.find('\n', at);
        if (end == std::string::npos) {
            pending_.erase(0, at);
            if (pending_.size() > 65536) pending_.clear();  // no line end in sight
            break;
        }
        std::string line = pending_.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        pending_.erase(0, end + 1);
        if (line == "@PJL") continue;
        seen_.push_back(line);
        auto it = answers_.find(line);
        if (it != answers_.end()) reply += line + "\r\n" + crlfLines(it->second) + "\f";
    }
    return reply;
}

std::vector<std::string> PjlResponder::commands() const {
    std::lock_guard l(m_);
    return seen_;
}

bool parseAnswers(const std::string& text, std::map<std::string, std::vector<std::string>>& out, std::string& error) {
    out.clear();
    std::string current;
    bool have = false;
    std::size_t pos = 0;
    int lineNo = 0;
    while (pos <= text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() + 1 : nl + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() && nl == std::string::npos) break;
        if (!line.empty() && line[0] == '#') continue;
        if (!line.empty() && line[0] == '[') {
            if (line.back() != ']' || line.size() < 3) {
                error = "line " + std::to_string(lineNo) + ": a command line is written as [@PJL ...]";
                return false;
            }
            current = line.substr(1, line.size() - 2);
            out[current];
            have = true;
            continue;
        }
        if (!have) {
            if (line.empty()) continue;
            error = "line " + std::to_string(lineNo) + ": an answer line before any [command]";
            return false;
        }
        std::string v;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] != '\\' || i + 1 == line.size()) {
                v += line[i];
                continue;
            }
            char c = line[++i];
            if (c == 'r')
                v += '\r';
            else if (c == 'n')
                v += '\n';
            else if (c == 'f')
                v += '\f';
            else if (c == '\\')
                v += '\\';
            else if (c == 'x' && i + 2 < line.size() && std::isxdigit(static_cast<unsigned char>(line[i + 1])) &&
                     std::isxdigit(static_cast<unsigned char>(line[i + 2]))) {
                v += char(std::stoi(line.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                error = "line " + std::to_string(lineNo) + ": unknown escape \\" + std::string(1, c);
                return false;
            }
        }
        if (line.empty()) continue;  // blank lines separate blocks
        out[current].push_back(v);
    }
    return true;
}

SimMachineSpec toSimSpec(const MachineModel& m) {
    SimMachineSpec s;
    s.bus = m.bus;
    s.address = m.address;
    s.ports = m.ports;
    s.descriptor = descriptorOf(m);
    s.config = configOf(m);
    auto u16 = [](const std::string& t) { return std::u16string(t.begin(), t.end()); };
    s.strings[1] = u16(m.manufacturer);
    s.strings[2] = u16(m.product);
    if (m.serial) s.strings[3] = u16(*m.serial);
    s.deviceId = m.deviceId;
    s.sysManufacturer = m.manufacturer;
    s.sysProduct = m.product;
    s.sysSerial = m.serial;
    if (m.kernelDriver == "usblp") s.sysDeviceId = m.deviceId;
    return s;
}

std::shared_ptr<SimMachine> plugSim(SimBus& bus, const MachineModel& m) {
    auto machine = std::make_shared<SimMachine>(toSimSpec(m));
    machine->setBusy(m.busyForever);
    machine->setBusyForClaims(m.busyClaims);
    machine->setNeverAnswers(m.neverAnswers);
    machine->queueRead(m.staleBytes);
    if (!m.neverAnswers) {
        auto responder = std::make_shared<PjlResponder>(m);
        std::shared_ptr<JobPeer> jobs = m.jobs;
        machine->setOnWrite([responder, jobs](SimMachine& mm, const std::string& bytes) {
            std::string r = responder->feed(bytes);
            if (jobs) r += jobs->feed(bytes);
            if (!r.empty()) mm.queueRead(r);
        });
        if (jobs)
            machine->setOnRead([jobs](SimMachine& mm) {
                std::string r = jobs->due();
                if (!r.empty()) mm.queueRead(r);
            });
    }
    bus.plug(machine);
    return machine;
}

}  // namespace qvtest::usb
