#include "jtag.h"

#include "call_policy.h"
#include "front_check.h"

namespace Beaglebone::JTAG {

namespace {

constexpr auto Client = BoardConnection::clientId::Jtag;

using Entries = std::vector<StringArrayEntry>;

// The board's texts decoded into the entries are allocated; whatever is left there goes when the
// list does, also when the call throws.
struct ReplyEntries {
    explicit ReplyEntries(size_t count) : entries(count, StringArrayEntry{}) {}
    ~ReplyEntries() { release(entries.data(), static_cast<u_int>(entries.size())); }
    ReplyEntries(const ReplyEntries&) = delete;
    ReplyEntries& operator=(const ReplyEntries&) = delete;

    static void release(StringArrayEntry* entries, u_int count)
    {
        for (u_int i = 0; i < count; ++i) {
            xdr_free(reinterpret_cast<xdrproc_t>(xdr_StringArrayEntry), reinterpret_cast<char*>(&entries[i]));
        }
    }

    Entries entries;
};

// Every attempt decodes into empty entries: texts of an attempt that was repeated (a busy answer, a
// reply that failed to decode half-way) are freed first.
clnt_stat shiftMultiCall(JTAG_ShiftMulti_Param arg, JTAG_ShiftMulti_Result* result, CLIENT* client)
{
    ReplyEntries::release(result->results.results_val, result->results.results_len);
    return jtag_shiftmulti_1(arg, result, client);
}

// Entry i holds string i and its length; an empty string is an empty text.
Entries entriesOf(const Strings& list)
{
    Entries entries;
    entries.reserve(list.size());
    for (const std::string& s : list) {
        entries.push_back(StringArrayEntry{const_cast<char*>(s.c_str()), static_cast<u_int>(s.size())});
    }
    return entries;
}

}  // namespace

namespace RPC {

int maxBytes(PhySession& s)
{
    const Simple_Param arg = simpleParam(s);
    Simple_Result result{};
    DO_RPC(&jtag_maxbytes_1, arg, result, s, Client);
    return result.value;
}

Strings shiftMulti(PhySession& s, const Strings& first, const Strings& second, const Strings& third)
{
    // Checked here, before anything is sent, so that no caller can index past a shorter list.
    if (second.size() != first.size() || third.size() != first.size()) {
        throw Exceptions::Standard(
            "Jtag Multiple Shift: The length of the data and both tms arrays must be the same length.");
    }
    const size_t n = first.size();
    if (n == 0) {
        return {};
    }
    Entries a = entriesOf(first), b = entriesOf(second), c = entriesOf(third);
    JTAG_ShiftMulti_Param arg{};
    arg.session = s.sessionWord();
    arg.first = {static_cast<u_int>(a.size()), a.data()};
    arg.second = {static_cast<u_int>(b.size()), b.data()};
    arg.third = {static_cast<u_int>(c.size()), c.data()};
    ReplyEntries reply(n);
    JTAG_ShiftMulti_Result result{};
    result.results = {static_cast<u_int>(n), reply.entries.data()};
    DO_RPC(&shiftMultiCall, arg, result, s, Client);

    // Result i is the reply's text i over "X" characters, as long as the first TMS string i.
    Strings out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        std::string r(second[i].size(), 'X');
        const char* text = i < result.results.results_len ? reply.entries[i].text : nullptr;
        const std::string got = text != nullptr ? text : "";
        if (got.size() > r.size()) {
            throw Exceptions::Standard("Jtag Multiple Shift: a result is longer than its shift.");
        }
        r.replace(0, got.size(), got);
        out.push_back(std::move(r));
    }
    return out;
}

std::string shift(PhySession& s, const std::string& first, const std::string& second, const std::string& third)
{
    return shiftMulti(s, Strings{first}, Strings{second}, Strings{third}).front();
}

}  // namespace RPC

int JTAG::maxBytes(SessionWrapper w)
{
    return RPC::maxBytes(checkedSession(w));
}

Strings JTAG::shiftMulti(SessionWrapper w, const Strings& first, const Strings& second, const Strings& third)
{
    return RPC::shiftMulti(checkedSession(w), first, second, third);
}

std::string JTAG::shift(SessionWrapper w, const std::string& first, const std::string& second,
                        const std::string& third)
{
    return RPC::shift(checkedSession(w), first, second, third);
}

}  // namespace Beaglebone::JTAG
