// Shared fixture of brisklinkPCI's tests: a fresh revevo tree per test, bound over the real paths in
// this process's private mount namespace; the plug-in's trace stream kept as text; and helpers that
// look at the tree's files the way a user would (od) and at the stand-in driver's ioctl log.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "brisklink_diag.h"
#include "revevo/tree.h"

class DiagTest : public testing::Test {
protected:
    void TearDown() override;

    // Builds the tree and binds it; false (with a failure that says why) when that is impossible.
    bool makeTree(const std::vector<revevo::Device>& devices);
    bool makeStandardTree(unsigned count);
    // makeStandardTree, HW_Initialize and HW_OpenAdapter(0).
    bool openStandard(unsigned count = 1);

    // The plug-in's trace stream, from here on.
    void startTrace();
    std::string trace();
    void stopTrace();

    // The bytes of a file as od prints them ("00 ab 12"), count bytes from offset.
    std::string od(const std::string& path, uint64_t offset, unsigned count);
    std::string resourcePath(const revevo::Device& device, unsigned bar) const;
    std::string resourcePath(unsigned standardDevice, unsigned bar) const;
    std::string configPath(unsigned standardDevice) const;
    std::string ioctlLog() const;
    void failIoctl(const std::string& lines) const;
    std::string errorText() const { return HW_Error(); }

    std::string root;

private:
    FILE* traceFile_ = nullptr;
    char* traceBuffer_ = nullptr;
    size_t traceSize_ = 0;
};

// Reads a whole file; empty when it cannot.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);
