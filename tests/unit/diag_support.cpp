/*
 * Gives each test a fresh temporary folder holding a revevo device tree, built with buildTree and
 * bound with enterNamespace before any library call, and removes it in TearDown after the library
 * is closed. The library's trace stream is an open_memstream buffer, so trace() returns everything
 * logged since startTrace as one string. od runs the system od tool on a file and returns its
 * bytes as space-separated two-digit hex words. The path helpers locate resource and config files
 * through the device's PCI address.
 */
#include "diag_support.h"

#include <sstream>
#include <filesystem>
#include <fstream>

namespace {

std::string treeFolder()
{
    char name[] = "/tmp/diag-test-XXXXXX";
    // mkdtemp fills in the XXXXXX of name in place; an empty result tells makeTree that the folder
    // could not be made.
    return mkdtemp(name) != nullptr ? name : "";
}

}  // namespace

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

void DiagTest::TearDown()
{
    // Logging stays enabled through HW_Close and Cleanup and is stopped only after them.
    HW_Close();
    Cleanup();
    stopTrace();
    if (!root.empty()) {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::filesystem::remove_all(root, ec);
    }
}

bool DiagTest::makeTree(const std::vector<revevo::Device>& devices)
{
    // A test that builds a second tree drops its first one here.
    if (!root.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    root = treeFolder();
    std::string error;
    if (root.empty() || !revevo::buildTree(root, devices, &error)) {
        ADD_FAILURE() << "cannot build a revevo tree: " << error;
        return false;
    }
    if (!revevo::enterNamespace(root, &error)) {
        ADD_FAILURE() << "revevo tree not bound: " << error;
        return false;
    }
    return true;
}

bool DiagTest::makeStandardTree(unsigned count)
{
    std::vector<revevo::Device> devices;
    for (unsigned n = 0; n < count; ++n) {
        devices.push_back(revevo::standardDevice(n));
    }
    return makeTree(devices);
}

bool DiagTest::openStandard(unsigned count)
{
    if (!makeStandardTree(count)) {
        return false;
    }
    if (HW_Initialize() != 1 || HW_OpenAdapter(0) != 1) {
        ADD_FAILURE() << "cannot open adapter 0: " << HW_Error();
        return false;
    }
    return true;
}

void DiagTest::stopTrace()
{
    if (traceFile_ != nullptr) {
        // Logging is disabled before the stream is closed, so the library is not left holding a
        // closed FILE.
        HW_DisableLogging(0);
        std::fclose(traceFile_);
        std::free(traceBuffer_);
        traceFile_ = nullptr;
        traceBuffer_ = nullptr;
        traceSize_ = 0;
    }
}

void DiagTest::startTrace()
{
    stopTrace();
    // open_memstream keeps traceBuffer_ and traceSize_ current on each flush; the fixture owns the
    // buffer and frees it in stopTrace after fclose.
    traceFile_ = open_memstream(&traceBuffer_, &traceSize_);
    HW_EnableLogging(traceFile_);
}

std::string DiagTest::trace()
{
    if (traceFile_ == nullptr) {
        return "";
    }
    // Without the flush, rows still buffered in the stream would be missing from the buffer and
    // size.
    std::fflush(traceFile_);
    return std::string(traceBuffer_, traceSize_);
}

std::string DiagTest::od(const std::string& path, uint64_t offset, unsigned count)
{
    // -A n drops the address column, -t x1 prints single hex bytes, -v prints repeated lines
    // instead of an asterisk, and -j and -N select the range.
    const std::string command = "od -A n -t x1 -v -j " + std::to_string(offset) + " -N " + std::to_string(count) +
                                " '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "od did not run";
    }
    std::string words;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        std::istringstream line(buffer);
        for (std::string word; line >> word;) {
            // od prints at most 16 bytes per line; joining every word with one space turns a
            // 32-byte dump into a single string of 32 words.
            words += (words.empty() ? "" : " ") + word;
        }
    }
    pclose(pipe);
    return words;
}

std::string DiagTest::resourcePath(const revevo::Device& device, unsigned bar) const
{
    return revevo::pciFolderPath(root, device.pciAddress) + "/resource" + std::to_string(bar);
}

std::string DiagTest::resourcePath(unsigned standardDevice, unsigned bar) const
{
    return resourcePath(revevo::standardDevice(standardDevice), bar);
}

std::string DiagTest::configPath(unsigned standardDevice) const
{
    return revevo::pciFolderPath(root, revevo::standardDevice(standardDevice).pciAddress) + "/config";
}

std::string DiagTest::ioctlLog() const
{
    return readFile(root + "/ioctl/log");
}

void DiagTest::failIoctl(const std::string& lines) const
{
    writeFile(root + "/ioctl/fail", lines);
}
