// The plug-in's USB channel layer: the calls of the FTDI D2XX interface that the adapter code uses,
// with D2XX's names, codes and behaviour where the adapter code depends on them, implemented on
// libftdi1. One node per channel: a dual-channel chip's serial number gets "A"/"B" and its description
// " A"/" B"; chip types in D2XX's codes (FT2232H 6, FT232H 8); flags bit 0 while this process holds the
// channel open. FT_Read returns when the count is reached or the read time-out passes (status FT_OK
// with the bytes received); FT_Write lets the write finish and drains the IN endpoint into the
// handle's receive queue only while the write is held up, so a batch whose replies exceed the chip's
// buffer keeps flowing and an ordinary exchange's replies wait for FT_Read.
#pragma once

#include <cstdint>

struct FtChannel;
using FT_HANDLE = FtChannel*;
using FT_STATUS = uint32_t;
using DWORD = uint32_t;
using ULONG = uint32_t;
using UCHAR = uint8_t;
using USHORT = uint16_t;

enum : FT_STATUS {
    FT_OK = 0,
    FT_INVALID_HANDLE = 1,
    FT_DEVICE_NOT_FOUND = 2,
    FT_DEVICE_NOT_OPENED = 3,
    FT_IO_ERROR = 4,
    FT_INSUFFICIENT_RESOURCES = 5,
    FT_INVALID_PARAMETER = 6,
    FT_INVALID_BAUD_RATE = 7,
    FT_DEVICE_NOT_OPENED_FOR_ERASE = 8,
    FT_DEVICE_NOT_OPENED_FOR_WRITE = 9,
    FT_FAILED_TO_WRITE_DEVICE = 10,
    FT_EEPROM_READ_FAILED = 11,
    FT_EEPROM_WRITE_FAILED = 12,
    FT_EEPROM_ERASE_FAILED = 13,
    FT_EEPROM_NOT_PRESENT = 14,
    FT_EEPROM_NOT_PROGRAMMED = 15,
    FT_INVALID_ARGS = 16,
    FT_NOT_SUPPORTED = 17,
    FT_OTHER_ERROR = 18,
    FT_DEVICE_LIST_NOT_READY = 19,
};

// The texts of the statuses 0-19, in code order.
extern const char* const FT_STATUS_TEXTS[20];

// D2XX chip types.
enum : ULONG { FT_DEVICE_232BM = 0, FT_DEVICE_AM = 1, FT_DEVICE_UNKNOWN = 3, FT_DEVICE_2232C = 4,
               FT_DEVICE_232R = 5, FT_DEVICE_2232H = 6, FT_DEVICE_4232H = 7, FT_DEVICE_232H = 8 };

constexpr DWORD FT_OPEN_BY_SERIAL_NUMBER = 1;
constexpr DWORD FT_LIST_NUMBER_ONLY = 0x80000000;
constexpr ULONG FT_PURGE_RX = 1;
constexpr ULONG FT_PURGE_TX = 2;
constexpr ULONG FT_FLAGS_OPENED = 1;

struct FT_DEVICE_LIST_INFO_NODE {
    ULONG Flags;
    ULONG Type;
    ULONG ID;          // vendor << 16 | product
    DWORD LocId;
    char SerialNumber[16];
    char Description[64];
    FT_HANDLE ftHandle;
};

// Device list: FT_CreateDeviceInfoList enumerates and keeps the list that FT_GetDeviceInfoList copies
// (*count nodes at most, set to the number copied) and FT_OpenEx searches.
FT_STATUS FT_CreateDeviceInfoList(DWORD* count);
FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* nodes, DWORD* count);
// Only the number-only form: *(DWORD*)arg1 = the number of nodes.
FT_STATUS FT_ListDevices(void* arg1, void* arg2, DWORD flags);

FT_STATUS FT_OpenEx(void* arg, DWORD flags, FT_HANDLE* handle);
FT_STATUS FT_Close(FT_HANDLE handle);
FT_STATUS FT_GetDeviceInfo(FT_HANDLE handle, ULONG* type, ULONG* id, char* serial, char* description, void* unused);

FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD length, DWORD* received);
FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, DWORD length, DWORD* written);

FT_STATUS FT_ResetDevice(FT_HANDLE handle);
FT_STATUS FT_Purge(FT_HANDLE handle, ULONG mask);
FT_STATUS FT_SetBitMode(FT_HANDLE handle, UCHAR mask, UCHAR mode);
FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, UCHAR milliseconds);
// Time-outs in ms; 0 means: do not wait (return what is there).
FT_STATUS FT_SetTimeouts(FT_HANDLE handle, ULONG readTimeout, ULONG writeTimeout);
FT_STATUS FT_SetUSBParameters(FT_HANDLE handle, ULONG inTransferSize, ULONG outTransferSize);
FT_STATUS FT_SetChars(FT_HANDLE handle, UCHAR eventChar, UCHAR eventEnable, UCHAR errorChar, UCHAR errorEnable);
// The layer has no receive task of its own: while it is stopped, FT_Write does not drain the IN
// endpoint even when the write is held up.
FT_STATUS FT_StopInTask(FT_HANDLE handle);
FT_STATUS FT_RestartInTask(FT_HANDLE handle);
