// Everything the host holds to talk to one board: its name and address and one RPC client per server
// of the board; it repairs itself after a transport failure.
#pragma once

#include <rpc/rpc.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "address_response.h"
#include "rpc_client.h"

namespace Beaglebone {

class BoardConnection {
public:
    enum class clientId { Setup = 0, Mdio = 1, I2c = 2, Gpio = 3, KeepAlive = 4, Jtag = 5, Adc = 6, Thermal = 7 };

    explicit BoardConnection(const AddressResponse& board);
    explicit BoardConnection(const std::string& name);
    ~BoardConnection();
    BoardConnection(const BoardConnection&) = delete;
    BoardConnection& operator=(const BoardConnection&) = delete;

    RPCClient* getClient(clientId id);
    unsigned testServer();
    unsigned pingServer() { return testServer(); }
    void problem();
    bool onRPCCallError(clnt_stat status, const std::string& text);
    [[noreturn]] void onRPCCallFatalError(clnt_stat status);
    void retrieveConnection();
    void updateAddress();
    void updateClients();
    void resetClients();
    bool isLocal();

    const std::string& name() const { return name_; }
    bool isRemote() const { return remote_; }
    std::string host();

private:
    void initialize();
    void selectInterface() { remote_ = true; }

    std::map<clientId, std::unique_ptr<RPCClient>> clients_;
    std::mutex problemMutex_;
    std::mutex clientsMutex_;
    std::mutex addressMutex_;
    std::string name_;
    bool remote_ = false;
    std::string host_;
};

}  // namespace Beaglebone
