/*
 * Bounded forms of the XDR array, opaque and string routines for the board's records.
 *
 * A reply array that the caller aimed at its own buffer (pointer set, count set to the buffer's
 * capacity in elements or bytes) is decoded in place only when the reply's count fits that capacity;
 * a longer reply fails to decode. An array left empty (null pointer) is allocated while decoding, up
 * to BoardXdrMaxBytes. A string is always allocated while decoding: it carries no capacity of its own.
 * Encoding and freeing are those of the library.
 *
 * Included by the header that rpcgen makes from board.x, after <rpc/rpc.h>: the macros below send
 * every array, opaque and string of the generated routines through these forms.
 */
#ifndef BOARD_XDR_BOUNDS_H
#define BOARD_XDR_BOUNDS_H

#include <rpc/rpc.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The most bytes one array, opaque or string of a record may allocate while decoding. The fuzz build
 * bounds them lower: a reply whose count comes near 16 MiB costs a 16 MiB allocation and, for an array
 * of chars, as many calls again to free it, while a fuzz input of a few KiB can fill no such array.
 * 4 KiB still carries the largest record the fuzzers make (a full MDIO block: 873 words a list). */
#ifdef KV_FUZZ_BUILD
#define BoardXdrMaxBytes 4096u
#else
#define BoardXdrMaxBytes (16u * 1024u * 1024u)
#endif

bool_t board_xdr_array(XDR* xdrs, char** addrp, u_int* sizep, u_int maxsize, u_int elsize, xdrproc_t elproc);
bool_t board_xdr_bytes(XDR* xdrs, char** cpp, u_int* sizep, u_int maxsize);
bool_t board_xdr_string(XDR* xdrs, char** cpp, u_int maxsize);

#ifdef __cplusplus
}
#endif

#define xdr_array(x, a, s, m, e, p) board_xdr_array((x), (a), (s), (m), (e), (p))
#define xdr_bytes(x, c, s, m) board_xdr_bytes((x), (c), (s), (m))
#define xdr_string(x, c, m) board_xdr_string((x), (c), (m))

#endif
