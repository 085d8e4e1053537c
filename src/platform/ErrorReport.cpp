// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ErrorReport.h"

#include "platform/Errors.h"

namespace vz {

std::string ApplicationTitle(const std::string& executablePath)
{
    std::string name = executablePath.substr(executablePath.rfind('/') + 1);
    name = name.substr(0, name.find('.'));
    // The first letter keeps its case; only ASCII letters change, so a name in
    // any other script stays as the file system holds it.
    for (std::size_t i = 1; i < name.size(); ++i)
        if (name[i] >= 'A' && name[i] <= 'Z')
            name[i] = static_cast<char>(name[i] - 'A' + 'a');
    return name;
}

std::string WithFullStop(const std::string& message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}

void ErrorReport::Show(const std::string& message, const std::string& reason)
{
    if (reason.empty())
        Show(message);
    else
        dialogs_.MessageBoxDetailed(WithFullStop(message), title_, MB_OK | MB_ICONERROR, reason);
}

void ErrorReport::Show(std::exception_ptr error)
{
    std::string message;
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ExceptionWithReason& e) {
        Show(e.what(), e.Reason());
        return;
    } catch (const std::exception& e) { // vz::Exception included
        message = e.what();
    } catch (...) {
        // Something that is no exception carries no message; the box still shows.
    }
    Show(message);
}

} // namespace vz
