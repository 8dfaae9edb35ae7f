#pragma once
// The job-language agent: QVMonitorAgent, the generic base (device-URI
// parsing, cancel flags, the response file, status operations that do
// nothing), and QVUSBMonitorAgent, which talks to one USB machine. Every
// exchange opens the machine, drains old input, writes one command framed
// by the universal exit language, reads the answer and closes it again.
//
// Results: 0 success, 1 no valid controller or no buffer, -1 no command, or
// the controller's result (busy, timed out, ...). Every exchange blocks the
// calling thread for up to its time-outs, which are whole seconds.

#include "qv/Value.h"
#include "qv/usb/QVUSBController.h"
#include "qv/usb/QVUSBResult.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Time-outs of the agent, in seconds.
inline constexpr std::uint32_t kQVPJLNoDataTimeout = 10;
inline constexpr std::uint32_t kQVPJLCompletionTimeout = 35;
// Reply buffers are this big.
inline constexpr std::size_t kQVPJLReplyBufferSize = 2048;

class QVMonitorAgent {
public:
    QVMonitorAgent();
    virtual ~QVMonitorAgent();
    QVMonitorAgent(const QVMonitorAgent&) = delete;
    QVMonitorAgent& operator=(const QVMonitorAgent&) = delete;

    // "VendorName", "ModelName", "Location", "SerialNumber" of a "usb://"
    // or "dnssd://" URI; none for others.
    Value getDictWithDeviceURI(std::string_view deviceURI) const;
    static bool copyItemAtPath(const std::string& from, const std::string& to);
    static bool removeItemAtPath(const std::string& path);

    const Value& deviceCMD() const { return mDeviceCMD; }
    void setDeviceCMD(Value commands) { mDeviceCMD = std::move(commands); }
    const std::optional<std::string>& outputPath() const { return mOutputPath; }
    void setOutputPath(std::optional<std::string> path) { mOutputPath = std::move(path); }
    // The response file: 0 with its bytes when it exists, is not empty and
    // is shorter than the buffer, else 1 with size 0. Deleted either way.
    int readResponse(std::uint8_t* buffer, std::size_t& size);

    void clearCancelSendPJLCommand() { mCancelSendPJLCommandFlag = 0; }
    void cancelSendPJLCommand() { mCancelSendPJLCommandFlag = 1; }
    bool canceledSendPJLCommand() const { return mCancelSendPJLCommandFlag != 0; }
    virtual int sendPJLCommandWithCommand(const char* command, std::size_t commandSize);
    virtual int sendNullBufferAndPJLCommandWithCommand(const char* command, std::size_t commandSize);

    void clearCancelGetDeviceStatus() { mCancelGetStatusFlag = 0; }
    void cancelGetDeviceStatus() { mCancelGetStatusFlag = 1; }
    bool canceledGetStatus() const { return mCancelGetStatusFlag != 0; }
    virtual void turnOffPollingDeviceStatusWithModelType(int modelType, int supplyInformationType,
                                                         int statusMessageType);
    virtual void pollDeviceStatusWithModelType(int modelType, int supplyInformationType, int statusMessageType);
    virtual void getDeviceProperty();
    virtual void getDeviceColorOrder();

    void clearCancelGetDeviceInformation() { mCancelGetDeviceInformationFlag = 0; }
    void cancelGetDeviceInformation() { mCancelGetDeviceInformationFlag = 1; }
    bool canceledGetDeviceInformation() const { return mCancelGetDeviceInformationFlag != 0; }
    virtual std::optional<std::string> getSerialNumberFromDevice(const Value& unused = {});

    const std::string& getMVendorName() const { return mVendorName; }
    void setMVendorName(std::string name) { mVendorName = std::move(name); }
    const std::string& getMVendorFolder() const { return mVendorFolder; }
    void setMVendorFolder(std::string folder) { mVendorFolder = std::move(folder); }

    int connectionStatus() const { return mConnectionStatus; }

protected:
    Value mDeviceCMD;
    std::optional<std::string> mOutputPath;
    int mCancelSendPJLCommandFlag = 0;
    int mCancelGetStatusFlag = 0;
    int mCancelGetDeviceInformationFlag = 0;
    int mConnectionStatus = 0;
    std::string mVendorName;
    std::string mVendorFolder;
};

class QVUSBMonitorAgent : public QVMonitorAgent {
public:
    // An agent for the machine the URI names (the printer ID is not used);
    // none when the URI gives no vendor, model and serial number. Nothing is
    // opened yet.
    static std::unique_ptr<QVUSBMonitorAgent> initWithDeviceURIAndPrinterID(std::string_view deviceURI,
                                                                            const Value& printerID = {});
    ~QVUSBMonitorAgent() override;

    // On a controller opened by the caller.
    QVIOReturn readOpenedDevice(std::uint8_t* buffer, std::uint32_t& size, std::uint32_t noDataTimeout,
                                std::uint32_t completionTimeout);
    QVIOReturn writeOpenedDevice(const std::uint8_t* buffer, std::uint32_t size, std::uint32_t noDataTimeout,
                                 std::uint32_t completionTimeout);
    // The command (up to its first zero) framed by the universal exit
    // language and "@PJL" into commSize + 26 zero-filled bytes, the old
    // input drained first; or written as it is when the flag is clear.
    QVIOReturn writeCommandOpenedDevice(const char* command, std::size_t commSize, std::uint32_t noDataTimeout,
                                        std::uint32_t completionTimeout, bool setPreSuffixFlg);

    // Opens, writes each command framed (stopping at the first failure),
    // closes. A failed open is returned as it is.
    int writePJLCommand(const char* const* commands, const std::size_t* commSizes, std::size_t commCount,
                        std::uint32_t noDataTimeout, std::uint32_t completionTimeout);
    // Opens, reads once, closes; busy gives 0 with 0 bytes.
    int commDeviceAcquire(std::uint8_t* buffer, std::size_t& size, std::uint32_t noDataTimeout,
                          std::uint32_t completionTimeout);
    // One framed command and its answer; a busy machine is tried again every
    // 300 ms until the completion time-out.
    int commDeviceBidirectional(const char* command, std::size_t commSize, std::uint8_t* retBuff,
                                std::size_t& retBuffSize, std::uint32_t noDataTimeout, std::uint32_t completionTimeout);
    // One exchange, then the one-line value after the echoed command.
    int getPJLOneLineResponse(const char* command, std::size_t commandSize, char* retBuffer, std::size_t retBufferSize);

    static Value removeDoubleQuotationFromArray(const Value& strings);
    Value getDataFromOpenedDeviceWithParamPJLCommand(std::string_view command);
    std::optional<long> getNumberFromOpenedDeviceWithParamPJLCommand(std::string_view command);
    Value getDataFromOpenedDeviceWithPJLHeader(std::string_view header, std::string_view footer, long tableCount);
    Value getDataFromOpenedDeviceWithParamPJLHeader(std::string_view header, std::string_view footer,
                                                    std::string_view tablePJLCommand);
    int sendPJLCommandWithCommand(const char* command, std::size_t commandSize) override;
    int sendNullBufferAndPJLCommandWithCommand(const char* command, std::size_t commandSize) override;
    static Value getConvertResponseToDictCommon(std::string_view text);
    std::optional<std::string> getSerialNumberFromDevice(const Value& unused = {}) override;

    QVUSBDeviceController* controller() const { return mQVUSBDeviceController.get(); }

private:
    QVUSBMonitorAgent() = default;

    std::unique_ptr<QVUSBDeviceController> mQVUSBDeviceController;
};

}  // namespace qv
