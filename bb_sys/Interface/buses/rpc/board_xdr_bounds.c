/* Bounded array, opaque and string decoding for the board's records (see board_xdr_bounds.h). */
#include "board_xdr_bounds.h"

#include <stdint.h>

/* The library's own routines, not the macros of the header. */
#undef xdr_array
#undef xdr_bytes
#undef xdr_string

static u_int allocationBound(u_int maxsize, u_int elsize)
{
    u_int bound = BoardXdrMaxBytes / (elsize ? elsize : 1u);
    return maxsize < bound ? maxsize : bound;
}

bool_t board_xdr_array(XDR* xdrs, char** addrp, u_int* sizep, u_int maxsize, u_int elsize, xdrproc_t elproc)
{
    if (xdrs->x_op != XDR_DECODE || *addrp == NULL) {
        if (xdrs->x_op == XDR_DECODE) {
            maxsize = allocationBound(maxsize, elsize);
        }
        return xdr_array(xdrs, addrp, sizep, maxsize, elsize, elproc);
    }
    /* Aimed at the caller's buffer: its capacity is the count set before the call. */
    u_int capacity = *sizep;
    u_int count = 0;
    if (!xdr_u_int(xdrs, &count) || count > capacity || count > maxsize) {
        return FALSE;
    }
    char* element = *addrp;
    for (u_int i = 0; i < count; ++i) {
        if (!(*elproc)(xdrs, element)) {
            return FALSE;
        }
        element += elsize;
    }
    *sizep = count;
    return TRUE;
}

bool_t board_xdr_bytes(XDR* xdrs, char** cpp, u_int* sizep, u_int maxsize)
{
    if (xdrs->x_op != XDR_DECODE || *cpp == NULL) {
        if (xdrs->x_op == XDR_DECODE) {
            maxsize = allocationBound(maxsize, 1);
        }
        return xdr_bytes(xdrs, cpp, sizep, maxsize);
    }
    u_int capacity = *sizep;
    u_int count = 0;
    if (!xdr_u_int(xdrs, &count) || count > capacity || count > maxsize) {
        return FALSE;
    }
    if (count != 0 && !xdr_opaque(xdrs, *cpp, count)) {
        return FALSE;
    }
    *sizep = count;
    return TRUE;
}

bool_t board_xdr_string(XDR* xdrs, char** cpp, u_int maxsize)
{
    if (xdrs->x_op == XDR_DECODE) {
        if (*cpp != NULL) {
            return FALSE;   /* no capacity is known for a string aimed in advance */
        }
        maxsize = allocationBound(maxsize, 1);
        /* the library adds a terminator after the characters */
        if (maxsize == BoardXdrMaxBytes) {
            maxsize -= 1;
        }
    }
    return xdr_string(xdrs, cpp, maxsize);
}
