/*
 * Holds one board's connection. It creates one RPC client per board server, hands each out
 * connected on first use, and repairs them all after a transport failure. A failing call reaches
 * onRPCCallError, which resets every client's timeout and, for send, receive, decode or timeout
 * failures, runs problem(). problem() pings, and if the ping fails, retrieveConnection alternates
 * updateAddress and a fresh ping for about a minute. updateAddress looks the board up again and
 * re-aims every client under addressMutex_, the lock host() reads under.
 */
#include "board_connection.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <list>

#include "board_finder.h"
#include "exceptions.h"
#include "hwi_helper.h"
#include "setup.h"

namespace Beaglebone {

namespace {

constexpr unsigned long Version = 1;
// Length of the multicast search in each repair pass; below, the pause before each repair ping and
// the total repair time before NoDevice.
constexpr unsigned RefreshSearchMs = 4000;
constexpr int RetrievePauseMs = 250;
constexpr long RetrieveLimitMs = 60000;

}  // namespace

BoardConnection::BoardConnection(const AddressResponse& board) : name_(board.name), host_(board.address)
{
    initialize();
}

BoardConnection::BoardConnection(const std::string& name) : name_(name)
{
    // Built by name only, host_ starts empty until updateAddress fills it.
    initialize();
}

BoardConnection::~BoardConnection() = default;

void BoardConnection::initialize()
{
    // Upper-cased here, so isLocal compares upper-case words; discovery lowercases both sides and
    // is unaffected.
    HWIHelper::str_to_upper(name_);
    // Each client has its own program number and label, the shared Version and the current host_.
    // Setup and Adc use TCP and the rest UDP; KeepAlive is the thread-safe kind, Adc and Thermal
    // the extended kind.
    clients_[clientId::Setup] = std::make_unique<NormalRPCClient>(0x2FFFFFF0, Version, "tcp", "setup", host_);
    clients_[clientId::Mdio] = std::make_unique<NormalRPCClient>(0x2FFFFFF2, Version, "udp", "mdio", host_);
    clients_[clientId::I2c] = std::make_unique<NormalRPCClient>(0x2FFFFFF1, Version, "udp", "i2c", host_);
    clients_[clientId::Gpio] = std::make_unique<NormalRPCClient>(0x2FFFFFF4, Version, "udp", "gpio", host_);
    clients_[clientId::Jtag] = std::make_unique<NormalRPCClient>(0x2FFFFFF3, Version, "udp", "jtag", host_);
    clients_[clientId::KeepAlive] =
        std::make_unique<ThreadSafeRPCClient>(0x2FFFFFF5, Version, "udp", "keepAlive", host_);
    clients_[clientId::Adc] = std::make_unique<ExtendedRPCClient>(0x2FFFFFF6, Version, "tcp", "adc", host_);
    clients_[clientId::Thermal] = std::make_unique<ExtendedRPCClient>(0x2FFFFFF7, Version, "udp", "thermal", host_);
    selectInterface();
}

std::string BoardConnection::host()
{
    std::lock_guard<std::mutex> lock(addressMutex_);
    return host_;
}

RPCClient* BoardConnection::getClient(clientId id)
{
    // at() finds every clientId, since initialize inserts all eight; a client connects on the
    // first request after it lost or never had a handle.
    RPCClient* client = clients_.at(id).get();
    if (!client->hasHandle()) {
        client->connect();
    }
    return client;
}

unsigned BoardConnection::testServer()
{
    return Setup::RPC::ping(*this);
}

void BoardConnection::problem()
{
    // Concurrent failing callers take turns, so a later one pings a connection the first may
    // already have restored.
    std::lock_guard<std::mutex> lock(problemMutex_);
    try {
        testServer();
    } catch (const Exceptions::DeviceConnection&) {
        retrieveConnection();
    } catch (const Exceptions::InvalidRPCClient&) {
        retrieveConnection();   // the setup client could not even be created: the board does not answer
    }
}

bool BoardConnection::onRPCCallError(clnt_stat status, const std::string&)
{
    for (auto& entry : clients_) {
        entry.second->resetTimeout();
    }
    // Only these four transport failures lead to a ping and repair, and to true; any other status
    // returns false.
    switch (status) {
    case RPC_CANTDECODERES:
    case RPC_CANTSEND:
    case RPC_CANTRECV:
    case RPC_TIMEDOUT:
        problem();
        return true;
    default:
        return false;
    }
}

void BoardConnection::onRPCCallFatalError(clnt_stat status)
{
    // Prints the numeric status and the RPC library's text for it, then throws, so it never
    // returns.
    std::fprintf(stderr, "Remote Error:%d\n  \"", static_cast<int>(status));
    std::fflush(stderr);
    clnt_perrno(status);
    std::fprintf(stderr, "\"\n");
    throw Exceptions::Standard("Remote error.");
}

void BoardConnection::retrieveConnection()
{
    std::fprintf(stderr, "Retrieve connection to RPC server\n");
    const auto start = std::chrono::steady_clock::now();
    while (true) {
        try {
            // A failed lookup is swallowed: the ping below then fails too and the loop tries
            // again.
            updateAddress();
        } catch (const Exceptions::NoDevice&) {
        } catch (const Exceptions::DeviceConnection&) {
        }
        HWIHelper::mSleep(RetrievePauseMs);
        std::printf("Sending ping to RPC\n");
        std::fflush(stdout);
        try {
            testServer();
            return;
        } catch (const std::exception& e) {
            // A setup client that could not be created is a board that does not answer either.
            if (dynamic_cast<const Exceptions::DeviceConnection*>(&e) == nullptr &&
                dynamic_cast<const Exceptions::InvalidRPCClient*>(&e) == nullptr) {
                // Any other failure is not a lost board and ends the repair at once.
                throw;
            }
            auto spent = std::chrono::steady_clock::now() - start;
            // Checked only after a failed ping, so the last pass can overrun 60000 ms by one
            // search and pause.
            if (std::chrono::duration_cast<std::chrono::milliseconds>(spent).count() > RetrieveLimitMs) {
                throw Exceptions::NoDevice();
            }
        }
    }
}

// The clients are re-created on every pass, even when the address is unchanged: a board whose server
// restarted at the same address serves its programs at new ports, and old handles would keep calling
// the old ones.
void BoardConnection::updateAddress()
{
    AddressResponse record;
    // For a resolvable host name, the TCP query asks that board directly; a rejected reply leaves
    // record.name empty and falls through to the multicast search.
    if (BoardFinder::findByHostName(name_, record)) {
        record.name.clear();
        BoardFinder::find_ports(name_, record);
    }
    if (record.name.empty()) {
        std::list<AddressResponse*> found;
        // A countLimit of 0 stops at the first board; the last record kept is used, and the heap
        // records find() made are freed here.
        BoardFinder::find(name_, found, RefreshSearchMs, 0);
        if (found.empty()) {
            throw Exceptions::NoDevice();
        }
        record.address = found.back()->address;
        for (AddressResponse* r : found) {
            delete r;
        }
    }
    // Address and clients change under one lock, so host() never returns an address the clients
    // are not yet using.
    std::lock_guard<std::mutex> lock(addressMutex_);
    host_ = record.address;
    updateClients();
}

void BoardConnection::updateClients()
{
    for (auto& entry : clients_) {
        entry.second->update(host_);
    }
}

void BoardConnection::resetClients()
{
    std::lock_guard<std::mutex> lock(clientsMutex_);
    for (auto& entry : clients_) {
        entry.second->reset();
    }
}

bool BoardConnection::isLocal()
{
    const char* path = "/boardInfo/name";
    std::ifstream file(path);
    if (!file) {
        std::fprintf(stderr, "Couldn't read local board file: %s\n", path);
        return false;
    }
    std::string line;
    std::getline(file, line);
    // E.g. a first line "BB1 LAB-2" matches name "lab-2", stored as "LAB-2"; an unreadable file
    // gives false.
    for (const std::string& piece : HWIHelper::split(line, " ")) {
        if (piece == name_) {
            std::printf("  %s == %s\n", piece.c_str(), name_.c_str());
            return true;
        }
        std::printf("  %s != %s\n", piece.c_str(), name_.c_str());
    }
    return false;
}

}  // namespace Beaglebone
