// Packets that carry their own integrity: every packet is built so that the CRC-32 over all of its
// bytes is 0, and a receiver needs no copy of what was sent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "varnosk2/params.h"

constexpr uint32_t PacketSizeMin = 64;
constexpr uint32_t PacketSizeMax = 16352;

enum PayloadMode : int { PayloadIncrement = 1, PayloadRandom = 2 };

// a + b * 0x7FFFFFFF + c of three successive rand() results (32-bit arithmetic); the caller seeds
// rand() once per Tx ring preparation, so a seed reproduces every length and payload.
uint32_t rand32();

// Mode 2: successive rand32 values, little-endian, the last one cut; mode 1: byte i = i mod 256;
// any other mode writes nothing. Writes exactly the region.
void payloadFill(uint8_t* region, size_t length, int mode);

// Fills the region as frames that each end in 4 forged bytes: the first frame of firstFrameLength
// bytes (0: frameLength), continuing the CRC from `running`; later frames of frameLength bytes with
// the CRC restarting at 0. A last frame shorter than 4 bytes holds payload only. Returns the running
// CRC at the end of the region (0 when the last frame was forged).
uint32_t crcFramesFill(uint8_t* region, size_t length, int mode, uint32_t running, size_t firstFrameLength,
                       size_t frameLength);

// Builds a packet of `length` bytes (64..16352) in buffer: random header with a forged header CRC,
// byte 11 = 0, length field length - 14 big-endian at 12-13, random payload, 4 forged bytes at the
// end. 0 when built; non-zero for a length outside 64..16352 (nothing written).
uint32_t packetBuild(uint8_t* buffer, uint32_t length);

// 1 when a received packet of `length` bytes is corrupted (its CRC-32 is not 0), else 0.
int packetCorrupted(const uint8_t* buffer, uint32_t length);

// Writes every Tx descriptor's buffer in ring order, one line each, bytes as "%x"; 0, or
// StatusFileOpen (67) when the dump file cannot be created.
int txPacketDumpWrite(const PacketParameters* packets, const TxRingContext* tx);

// The Toeplitz (RSS) hash: rssKeySet takes a 40-byte key and builds the window table; rssHash uses
// the default key (the published verification key) until a key is set.
void rssKeySet(const uint8_t key[40]);
uint32_t rssHash(const uint8_t* data, size_t length);
