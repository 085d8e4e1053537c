#include "FailureReason.h"

#include <cstring>

namespace vz {

namespace {

const char* StepWords(FailedStep step)
{
    switch (step) {
    case FailedStep::Open: return "cannot open";
    case FailedStep::InUse: return "cannot open";
    case FailedStep::Write: return "cannot write";
    case FailedStep::Flush: return "cannot flush to the disk";
    case FailedStep::Rename: return "cannot rename";
    case FailedStep::Delete: return "cannot delete";
    case FailedStep::List: return "cannot list the folder";
    case FailedStep::RemoveFolder: return "cannot remove the folder";
    case FailedStep::Refused: return "refused";
    }
    return "failed";
}

} // namespace

std::string DescribeFailure(FailedStep step, int error, int /*dirFd*/, const std::string& /*name*/)
{
    std::string reason = StepWords(step);
    if (step == FailedStep::InUse)
        return reason + ": the file is open in another program";
    if (error != 0) {
        const char* words = ::strerrordesc_np(error);
        reason += ": ";
        reason += words != nullptr ? words : "unknown error";
    }
    return reason;
}

} // namespace vz
