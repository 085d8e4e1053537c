#include "platform/Errors.h"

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

} // namespace vz
