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

// One device parameter as the library's DIAG open sends it.
struct DiagParameter {
    uint32_t id;
    uint32_t value;
};

// What devOpen sends for a DIAG device, in its order: the MAC's MDIO interface, semaphore 0 and the
// poll budget.
constexpr DiagParameter DiagLibraryParameters[] = {
    {18, 0x002E0280}, {19, 0x042E0280}, {4, 0x042003A0},  {5, 0x042003A0},  {6, 0x04200280},  {7, 0x046C0284},
    {8, 0x086C0284},  {9, 0x0C6C0284},  {10, 0x042F0284}, {11, 0x003F0284}, {12, 0x00050284}, {13, 0x00000284},
    {14, 0x0000028C}, {15, 0x00000290}, {16, 0x00000288}, {20, 0x0CE20280}, {21, 0x43E50280}, {17, 0x03E80001},
};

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
