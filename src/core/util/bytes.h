#pragma once
// Little-endian field access for the fixed binary layouts of our stored files.
#include <QtEndian>
#include <cstring>
#include <type_traits>

template <typename T>
inline T readLe(const char* p)
{
    static_assert(std::is_arithmetic_v<T>);
    T v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::is_integral_v<T>)
        return qFromLittleEndian(v);
    else
        return v; // doubles: this platform is little-endian
}

template <typename T>
inline void writeLe(char* p, T v)
{
    static_assert(std::is_arithmetic_v<T>);
    if constexpr (std::is_integral_v<T>)
        v = qToLittleEndian(v);
    std::memcpy(p, &v, sizeof v);
}
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "stored doubles are written in host order");
