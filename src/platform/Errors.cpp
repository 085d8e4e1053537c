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
    const char* words = ::strerrordesc_np(error);
    return words != nullptr ? std::string(words) : "error " + std::to_string(error);
}

} // namespace vz
