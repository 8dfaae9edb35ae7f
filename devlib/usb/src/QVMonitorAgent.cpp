#include "qv/usb/QVMonitorAgent.h"

#include "qv/usb/QVDeviceURI.h"
#include "qv/usb/QVPJLUtility.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace qv {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The text of a command up to its first zero, never past `limit` bytes when
// a size is known.
std::string_view commandText(const char* command, std::size_t limit = std::string_view::npos) {
    if (command == nullptr) return {};
    std::size_t n = 0;
    while ((limit == std::string_view::npos || n < limit) && command[n] != '\0') ++n;
    return {command, n};
}

constexpr std::string_view kPJLPrefix = "@PJL\r\n";
constexpr auto kBusyRetryPause = 300ms;

}  // namespace

// ---------------------------------------------------------------- base

QVMonitorAgent::QVMonitorAgent() = default;
QVMonitorAgent::~QVMonitorAgent() = default;

Value QVMonitorAgent::getDictWithDeviceURI(std::string_view deviceURI) const {
    return QVDeviceURICopyDict(deviceURI, mVendorName);
}

bool QVMonitorAgent::copyItemAtPath(const std::string& from, const std::string& to) {
    std::error_code ec;
    // Like the file manager: never over an existing item.
    if (fs::exists(fs::symlink_status(to, ec))) return false;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    return !ec;
}

bool QVMonitorAgent::removeItemAtPath(const std::string& path) {
    std::error_code ec;
    return fs::remove_all(path, ec) > 0 && !ec;
}

int QVMonitorAgent::readResponse(std::uint8_t* buffer, std::size_t& size) {
    const std::size_t capacity = size;
    size = 0;
    if (!mOutputPath) return 1;
    int result = 1;
    std::error_code ec;
    const fs::path path = *mOutputPath;
    const auto length = fs::file_size(path, ec);
    if (!ec && buffer != nullptr && length > 0 && length < capacity) {
        std::ifstream in(path, std::ios::binary);
        if (in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(length)) &&
            static_cast<std::size_t>(in.gcount()) == length) {
            size = static_cast<std::size_t>(length);
            result = 0;
        }
    }
    fs::remove(path, ec);
    return result;
}

int QVMonitorAgent::sendPJLCommandWithCommand(const char*, std::size_t) {
    clearCancelSendPJLCommand();
    return 1;
}

int QVMonitorAgent::sendNullBufferAndPJLCommandWithCommand(const char*, std::size_t) {
    clearCancelSendPJLCommand();
    return 1;
}

void QVMonitorAgent::turnOffPollingDeviceStatusWithModelType(int, int, int) { clearCancelGetDeviceStatus(); }
void QVMonitorAgent::pollDeviceStatusWithModelType(int, int, int) { clearCancelGetDeviceStatus(); }
void QVMonitorAgent::getDeviceProperty() { clearCancelGetDeviceInformation(); }
void QVMonitorAgent::getDeviceColorOrder() { clearCancelGetDeviceInformation(); }

std::optional<std::string> QVMonitorAgent::getSerialNumberFromDevice(const Value&) {
    clearCancelGetDeviceInformation();
    return std::nullopt;
}

// ---------------------------------------------------------------- USB

std::unique_ptr<QVUSBMonitorAgent> QVUSBMonitorAgent::initWithDeviceURIAndPrinterID(std::string_view deviceURI,
                                                                                    const Value&) {
    std::unique_ptr<QVUSBMonitorAgent> agent(new QVUSBMonitorAgent());
    const Value dict = agent->getDictWithDeviceURI(deviceURI);
    if (!dict.isDict()) return nullptr;
    agent->mQVUSBDeviceController = QVUSBDeviceController::initWithDeviceURIDict(dict);
    if (!agent->mQVUSBDeviceController) return nullptr;
    return agent;
}

QVUSBMonitorAgent::~QVUSBMonitorAgent() = default;

QVIOReturn QVUSBMonitorAgent::readOpenedDevice(std::uint8_t* buffer, std::uint32_t& size, std::uint32_t noDataTimeout,
                                               std::uint32_t completionTimeout) {
    if (!mQVUSBDeviceController) {
        size = 0;
        return 1;
    }
    return mQVUSBDeviceController->readPipeToBuffer(buffer, size, noDataTimeout, completionTimeout);
}

QVIOReturn QVUSBMonitorAgent::writeOpenedDevice(const std::uint8_t* buffer, std::uint32_t size,
                                                std::uint32_t noDataTimeout, std::uint32_t completionTimeout) {
    if (!mQVUSBDeviceController) return 1;
    return mQVUSBDeviceController->writePipeWithBuffer(buffer, size, noDataTimeout, completionTimeout);
}

QVIOReturn QVUSBMonitorAgent::writeCommandOpenedDevice(const char* command, std::size_t commSize,
                                                       std::uint32_t noDataTimeout, std::uint32_t completionTimeout,
                                                       bool setPreSuffixFlg) {
    if (!mQVUSBDeviceController) return 1;
    if (command == nullptr) return -1;
    if (!setPreSuffixFlg) {
        const std::string_view text = commandText(command, commSize);
        return writeOpenedDevice(reinterpret_cast<const std::uint8_t*>(text.data()),
                                 static_cast<std::uint32_t>(text.size()), noDataTimeout, completionTimeout);
    }
    // Old input first, so that the answer read next is the answer to this.
    std::vector<std::uint8_t> scratch(kQVPJLReplyBufferSize);
    std::uint32_t drained = static_cast<std::uint32_t>(scratch.size());
    readOpenedDevice(scratch.data(), drained, 0, kQVPJLCompletionTimeout);

    // The frame fills commSize + 26 bytes, zeros after the text; a command
    // longer than its size still gets its closing exit language.
    const std::string_view text = commandText(command);
    std::string frame;
    frame.append(kQVUEL).append(kPJLPrefix).append(text).append(kQVUEL);
    frame.resize(std::max(frame.size(), commSize + 26), '\0');
    return writeOpenedDevice(reinterpret_cast<const std::uint8_t*>(frame.data()),
                             static_cast<std::uint32_t>(frame.size()), noDataTimeout, completionTimeout);
}

int QVUSBMonitorAgent::writePJLCommand(const char* const* commands, const std::size_t* commSizes, std::size_t commCount,
                                       std::uint32_t noDataTimeout, std::uint32_t completionTimeout) {
    if (!mQVUSBDeviceController) return 1;
    if (commands == nullptr || commSizes == nullptr) return -1;
    QVIOReturn result = mQVUSBDeviceController->openUSBDevice();
    if (result != kQVIOReturnSuccess) return result;
    for (std::size_t i = 0; i < commCount && result == kQVIOReturnSuccess; ++i)
        result = writeCommandOpenedDevice(commands[i], commSizes[i], noDataTimeout, completionTimeout, true);
    mQVUSBDeviceController->closeUSBDevice();
    return result;
}

int QVUSBMonitorAgent::commDeviceAcquire(std::uint8_t* buffer, std::size_t& size, std::uint32_t noDataTimeout,
                                         std::uint32_t completionTimeout) {
    const std::size_t capacity = size;
    size = 0;
    if (!mQVUSBDeviceController || buffer == nullptr) return 1;
    const QVIOReturn opened = mQVUSBDeviceController->openUSBDevice();
    if (opened == kQVIOReturnExclusiveAccess) {
        mConnectionStatus = 0;
        return 0;
    }
    if (opened != kQVIOReturnSuccess) {
        mConnectionStatus = 1;
        return opened;
    }
    mConnectionStatus = 0;
    std::uint32_t got = static_cast<std::uint32_t>(std::min<std::size_t>(capacity, UINT32_MAX));
    const QVIOReturn result = readOpenedDevice(buffer, got, noDataTimeout, completionTimeout);
    mQVUSBDeviceController->closeUSBDevice();
    size = result == kQVIOReturnSuccess ? got : 0;
    return result;
}

int QVUSBMonitorAgent::commDeviceBidirectional(const char* command, std::size_t commSize, std::uint8_t* retBuff,
                                               std::size_t& retBuffSize, std::uint32_t noDataTimeout,
                                               std::uint32_t completionTimeout) {
    const std::size_t capacity = retBuffSize;
    retBuffSize = 0;
    if (!mQVUSBDeviceController || retBuff == nullptr) return 1;
    if (command == nullptr) return -1;
    std::memset(retBuff, 0, capacity);

    QVUSBDeviceController& device = *mQVUSBDeviceController;
    Clock& clock = device.clock();
    const auto start = clock.now();
    const auto limit = std::chrono::seconds(completionTimeout);
    QVIOReturn result = device.openUSBDevice();
    while (result == kQVIOReturnExclusiveAccess) {
        if (clock.now() - start > limit) return result;
        clock.sleep(kBusyRetryPause);
        result = device.openUSBDevice();
    }
    if (result != kQVIOReturnSuccess) return result;

    result = writeCommandOpenedDevice(command, commSize, noDataTimeout, completionTimeout, true);
    std::uint32_t got = 0;
    if (result == kQVIOReturnSuccess) {
        got = static_cast<std::uint32_t>(std::min<std::size_t>(capacity, UINT32_MAX));
        result = readOpenedDevice(retBuff, got, noDataTimeout, completionTimeout);
    }
    device.closeUSBDevice();
    retBuffSize = result == kQVIOReturnSuccess ? got : 0;
    return result;
}

int QVUSBMonitorAgent::getPJLOneLineResponse(const char* command, std::size_t commandSize, char* retBuffer,
                                             std::size_t retBufferSize) {
    if (!mQVUSBDeviceController || retBuffer == nullptr) return 1;
    if (command == nullptr) return -1;
    std::vector<std::uint8_t> reply(kQVPJLReplyBufferSize);
    std::size_t got = reply.size();
    const int result =
        commDeviceBidirectional(command, commandSize, reply.data(), got, kQVPJLNoDataTimeout, kQVPJLCompletionTimeout);
    if (result != kQVIOReturnSuccess) return result;
    std::string value;
    if (QVPJLUtilityCopyValueAfterPattern(std::string_view(reinterpret_cast<const char*>(reply.data()), got),
                                          commandText(command), commandSize, retBufferSize, value) != 0)
        return 1;
    std::memcpy(retBuffer, value.data(), value.size());
    retBuffer[value.size()] = '\0';
    return 0;
}

Value QVUSBMonitorAgent::removeDoubleQuotationFromArray(const Value& strings) {
    return QVPJLUtilityCopyQuotedParts(strings);
}

Value QVUSBMonitorAgent::getDataFromOpenedDeviceWithParamPJLCommand(std::string_view command) {
    if (!mQVUSBDeviceController || command.empty()) return {};
    const std::string text(command);
    if (writeCommandOpenedDevice(text.c_str(), text.size(), kQVPJLNoDataTimeout, kQVPJLCompletionTimeout, true) !=
        kQVIOReturnSuccess)
        return {};
    std::vector<std::uint8_t> reply(kQVPJLReplyBufferSize);
    std::uint32_t got = static_cast<std::uint32_t>(reply.size());
    if (readOpenedDevice(reply.data(), got, kQVPJLNoDataTimeout, kQVPJLCompletionTimeout) != kQVIOReturnSuccess)
        return {};
    return QVPJLUtilityCopyAnswerBlocks(std::string_view(reinterpret_cast<const char*>(reply.data()), got));
}

std::optional<long> QVUSBMonitorAgent::getNumberFromOpenedDeviceWithParamPJLCommand(std::string_view command) {
    const Value blocks = getDataFromOpenedDeviceWithParamPJLCommand(command);
    const std::string_view firstLine = command.substr(0, command.find("\r\n"));
    const Value* lines = blocks.find(firstLine);
    if (lines == nullptr) return std::nullopt;
    const Value values = removeDoubleQuotationFromArray(*lines);
    if (values.size() != 1) return std::nullopt;
    return QVPJLUtilityIntValue(values.at(0).asString());
}

Value QVUSBMonitorAgent::getDataFromOpenedDeviceWithPJLHeader(std::string_view header, std::string_view footer,
                                                              long tableCount) {
    if (!mQVUSBDeviceController || tableCount <= 0) return {};
    std::string command;
    for (long i = 0; i < tableCount; ++i) command.append(header).append(std::to_string(i)).append(footer);
    const Value blocks = getDataFromOpenedDeviceWithParamPJLCommand(command);
    if (!blocks.isDict()) return {};
    Value all = Value::array();
    for (long i = 0; i < tableCount; ++i) {
        std::string line = std::string(header) + std::to_string(i) + std::string(footer);
        line = line.substr(0, line.find("\r\n"));
        if (const Value* values = blocks.find(line))
            for (const Value& v : values->asArray()) all.append(v);
    }
    if (all.size() != static_cast<std::size_t>(tableCount)) return {};
    return all;
}

Value QVUSBMonitorAgent::getDataFromOpenedDeviceWithParamPJLHeader(std::string_view header, std::string_view footer,
                                                                   std::string_view tablePJLCommand) {
    const auto count = getNumberFromOpenedDeviceWithParamPJLCommand(tablePJLCommand);
    if (!count || *count <= 0) return {};
    return getDataFromOpenedDeviceWithPJLHeader(header, footer, *count);
}

int QVUSBMonitorAgent::sendPJLCommandWithCommand(const char* command, std::size_t commandSize) {
    clearCancelSendPJLCommand();
    if (command == nullptr) return -1;
    const char* commands[] = {command};
    const std::size_t sizes[] = {commandSize};
    return writePJLCommand(commands, sizes, 1, kQVPJLNoDataTimeout, kQVPJLCompletionTimeout);
}

int QVUSBMonitorAgent::sendNullBufferAndPJLCommandWithCommand(const char* command, std::size_t commandSize) {
    clearCancelSendPJLCommand();
    if (command == nullptr) return -1;
    if (!mQVUSBDeviceController) return 1;
    QVIOReturn result = mQVUSBDeviceController->openUSBDevice();
    if (result != kQVIOReturnSuccess) return result;
    const std::vector<std::uint8_t> zeros(4096, 0);
    result = writeOpenedDevice(zeros.data(), static_cast<std::uint32_t>(zeros.size()), kQVPJLNoDataTimeout,
                               kQVPJLCompletionTimeout);
    if (result == kQVIOReturnSuccess) {
        std::string frame;
        frame.append(kQVUEL).append(commandText(command)).append(kQVUEL);
        frame.resize(std::max(frame.size(), commandSize + 20), '\0');
        result =
            writeOpenedDevice(reinterpret_cast<const std::uint8_t*>(frame.data()),
                              static_cast<std::uint32_t>(frame.size()), kQVPJLNoDataTimeout, kQVPJLCompletionTimeout);
    }
    mQVUSBDeviceController->closeUSBDevice();
    return result;
}

Value QVUSBMonitorAgent::getConvertResponseToDictCommon(std::string_view text) {
    return QVPJLUtilityCopyKeyValueLines(text);
}

std::optional<std::string> QVUSBMonitorAgent::getSerialNumberFromDevice(const Value&) {
    static constexpr char kCommand[] = "@PJL DINQUIRE SERIALNUMPRN\r\n";
    char value[kQVPJLReplyBufferSize] = {};
    if (getPJLOneLineResponse(kCommand, sizeof kCommand, value, sizeof value) != 0) return std::nullopt;
    if (value[0] == '\0') return std::nullopt;
    return std::string(value);
}

}  // namespace qv
