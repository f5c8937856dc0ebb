#pragma once
// Small pieces the two libzip wrappers (zip_writer.cpp, zip_archive.cpp) share; defined in zip_writer.cpp.
#include <QString>
#include <cstddef>

// libzip's text for one of its error codes.
QString zipErrorText(int code);
// Writes all of data to fd, going on after interrupted calls; false on any failure (errno says why).
bool writeAll(int fd, const char* data, std::size_t size);
