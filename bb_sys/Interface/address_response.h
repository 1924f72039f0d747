// A board's answer to discovery: a text and a dotted IPv4 address.
#pragma once

#include <string>

namespace Beaglebone {

struct AddressResponse {
    std::string name;
    std::string address;

    AddressResponse() = default;
    AddressResponse(std::string n, std::string a) : name(std::move(n)), address(std::move(a)) {}
    void assign(const std::string& n, const std::string& a)
    {
        name = n;
        address = a;
    }
    bool operator==(const AddressResponse& other) const { return name == other.name && address == other.address; }
    // Sorted device lists order by name alone.
    bool operator<(const AddressResponse& other) const { return name < other.name; }
};

}  // namespace Beaglebone
