// The plug-in's failures. Each class derives from std::exception alone, so a handler for Standard
// does not catch the others.
#pragma once

#include <exception>
#include <string>

namespace Beaglebone::Exceptions {

// Carries any message. what() points into the object's own string, so it stays valid while the
// exception lives.
class Standard : public std::exception {
public:
    explicit Standard(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// what() returns the refused device name itself. splitBoardSNPort throws this with the upper-cased
// name.
class InvalidName : public std::exception {
public:
    explicit InvalidName(std::string name) : name_(std::move(name)) {}
    const char* what() const noexcept override { return name_.c_str(); }

private:
    std::string name_;
};

// The client's name is kept after a fixed prefix. For example, a client named "setup" reads
// "Invalid RPC client: setup".
class InvalidRPCClient : public std::exception {
public:
    explicit InvalidRPCClient(const std::string& client) : text_("Invalid RPC client: " + client) {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

// The remaining classes carry no data; each what() is a fixed literal.
class NoDevice : public std::exception {
public:
    const char* what() const noexcept override { return "Device not found."; }
};

class AccessDenied : public std::exception {
public:
    const char* what() const noexcept override { return "Device is in use or access denied."; }
};

class DeviceConnection : public std::exception {
public:
    const char* what() const noexcept override { return "Problem with connection to rpc server on device."; }
};

class InvalidSession : public std::exception {
public:
    const char* what() const noexcept override { return "The board session is no longer valid."; }
};

}  // namespace Beaglebone::Exceptions
