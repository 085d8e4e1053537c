// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Errors.h"

#include <cstring>

namespace vz {

std::string FormatMessage(const std::string& pattern, const std::string& arg)
{
    const auto at = pattern.find("%s");
    if (at == std::string::npos)
        return pattern;
    std::string text = pattern;
    text.replace(at, 2, arg);
    return text;
}

std::string SystemErrorText(int error)
{
    if (::strerrordesc_np(error) == nullptr)
        return "error " + std::to_string(error);
    // GNU strerror_r: safe on any thread, and translated where the locale says.
    char buffer[256];
    return ::strerror_r(error, buffer, sizeof buffer);
}

} // namespace vz
