"""Makes firmware log records, binary logs and model scripts for fostrel2's tests and benchmark.

A record: length (big-endian, header included), TR number, ID (bits 9:0 message index, bit 10 long
list, bit 11 timestamp, bits 15:12 argument count), the timestamp, then the arguments packed back to
back. Run as a program: `fwlogmake.py big FILE BYTES` writes a binary log of at least BYTES bytes
whose records cycle through the test catalogue's messages.
"""
import struct
import sys


def u8(v):
    return struct.pack("<B", v)


def u16(v):
    return struct.pack("<H", v)


def u32(v):
    return struct.pack("<I", v)


def string(text):
    data = text.encode() if isinstance(text, str) else bytes(text)
    return bytes([len(data)]) + data


def ipv4(a, b, c, d):
    return bytes([a, b, c, d])


def mac(*octets):
    return bytes(octets)


def ipv6(*words):
    return b"".join(u16(w) for w in words)


def record(tr, index, *args, long=False, ts=None, nargs=None, length=None):
    """One record; nargs defaults to the number of arguments given, length to the true length."""
    ident = index | (0x400 if long else 0) | (0x800 if ts is not None else 0)
    ident |= (len(args) if nargs is None else nargs) << 12
    body = u16(tr & 0xFFFF) + u16(ident) + (u32(ts) if ts is not None else b"") + b"".join(args)
    size = len(body) + 2 if length is None else length
    return struct.pack(">H", size) + body


# Records of the test catalogue's messages, one per argument type (their text in the golden files).
def catalogue_records(first_tr=1):
    rows = [
        lambda tr: record(tr, 0),
        lambda tr: record(tr, 1, u8(1), u16(10000)),
        lambda tr: record(tr, 2, u32(0xDEADBEEF), u32(4294967295), ts=123456),
        lambda tr: record(tr, 3, string("eth0")),
        lambda tr: record(tr, 4, ipv4(192, 168, 7, 20)),
        lambda tr: record(tr, 5, u8(42), string("x" * 255), ts=7),
        lambda tr: record(tr, 6, mac(0x02, 0x1D, 0x6A, 0x4B, 0x37, 0x90)),
        lambda tr: record(tr, 7, ipv6(0xFE80, 0, 0, 0, 0x021D, 0x6AFF, 0xFE4B, 0x3790)),
        lambda tr: record(tr, 8, string("no line feed")),
        lambda tr: record(tr, 9, u8(255), u16(65535), u32(7), u32(0xABCDEF01), u8(65), u8(0xFE),
                          u32(0x80000000), u16(8)),
        lambda tr: record(tr, 0, u32(99), long=True),
        lambda tr: record(tr, 1, long=True),
    ]
    return [row(first_tr + i) for i, row in enumerate(rows)]


def big(path, size):
    rows = catalogue_records(0)
    out = bytearray()
    tr = 0
    while len(out) < size:
        for r in rows:
            out += r[:2] + u16(tr & 0xFFFF) + r[4:]
            tr += 1
    with open(path, "wb") as f:
        f.write(out)
    return tr


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "big":
        print(big(sys.argv[2], int(sys.argv[3])))
    else:
        sys.exit("usage: fwlogmake.py big FILE BYTES")
