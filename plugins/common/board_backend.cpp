// Back-end entries of the adapter board's own registers, its I2C bus and its GPIO pins. A board
// without the feature makes the interface object throw (board registers) or do nothing (I2C).
#include <vector>

#include "backend_guard.h"
#include "brisklink_layer.h"

uint32_t Board_Read(uint32_t address)
{
    // A throw gives 0, which only HW_Fail distinguishes from a register that holds 0. A board
    // without its own registers throws, so reads on it return 0.
    return guarded(Print, 0u, [=] { return HW_Interface_Object.boardRead(address); });
}

uint32_t Board_ReadAdapter(uint32_t adapter, uint32_t address)
{
    return guarded(Print, 0u, [=] { return HW_Interface_Object.boardReadAdapter(adapter, address); });
}

void Board_Write(uint32_t address, uint32_t value)
{
    guardedVoid(Print, [=] { HW_Interface_Object.boardWrite(address, value); });
}

void Board_WriteAdapter(uint32_t adapter, uint32_t address, uint32_t value)
{
    guardedVoid(Print, [=] { HW_Interface_Object.boardWriteAdapter(adapter, address, value); });
}

void i2c_WriteAdapter(uint32_t adapter, uint32_t i2cAddress, std::vector<unsigned char>& bytes)
{
    // bytes is captured by reference because the object takes a non-const reference. The lambda
    // runs before this function returns, so the reference stays valid.
    guardedVoid(Print, [&] { HW_Interface_Object.i2cWriteAdapter(adapter, i2cAddress, bytes); });
}

std::vector<unsigned char> i2c_ReadAdapter(uint32_t adapter, uint32_t i2cAddress, uint32_t regAddress,
                                           unsigned char regAddressLength, uint32_t readLength)
{
    // The failure result is an empty vector. Only HW_Fail distinguishes it from a read that
    // returned nothing.
    return guarded(Print, std::vector<unsigned char>(), [=] {
        return HW_Interface_Object.i2cReadAdapter(adapter, i2cAddress, regAddress, regAddressLength, readLength);
    });
}

void HW_GpioSetAdapter(uint32_t adapter, uint32_t pin, uint32_t level)
{
    guardedVoid(Print, [=] {
        // Pin and level are narrowed to 8 bits, so larger values wrap; pin 260 addresses pin 4.
        HW_Interface_Object.gpioSetAdapter(adapter, static_cast<uint8_t>(pin), static_cast<uint8_t>(level));
    });
}

void HW_GpioGetAdapter(uint32_t adapter, uint32_t pin, uint8_t* level)
{
    guardedVoid(Print, [=] { HW_Interface_Object.gpioGetAdapter(adapter, static_cast<uint8_t>(pin), level); });
}
