// Audio workgroups. Joining and leaving change no scheduling on this host; they only record the
// calling thread's membership, so a second join without a leave is refused as on the platform.

#include "system/Workgroup.h"

#include <cerrno>
#include <cstring>

struct os_workgroup_s
{
    static constexpr uint32_t liveSignature = 0x776b6772; // 'wkgr'
    uint32_t signature = liveSignature;
    std::string name;
    int maxParallelThreads = 1;
};

namespace
{
constexpr uint32_t tokenSignature = 0x6a6f696e; // 'join'

thread_local os_workgroup_t joinedWorkgroup = nullptr;

struct TokenContents
{
    os_workgroup_t workgroup;
};
static_assert (sizeof (TokenContents) <= sizeof (os_workgroup_join_token_s::opaque));

bool isLive (os_workgroup_t wg)
{
    return wg != nullptr && wg->signature == os_workgroup_s::liveSignature;
}
} // namespace

namespace pravel::platform
{
Workgroup::Workgroup (std::string name, int maxParallelThreads)
    : handle (new os_workgroup_s { os_workgroup_s::liveSignature, std::move (name), maxParallelThreads > 0 ? maxParallelThreads : 1 })
{
}

Workgroup::~Workgroup()
{
    handle->signature = 0;
    delete handle;
}

const std::string& Workgroup::name() const noexcept
{
    return handle->name;
}

os_workgroup_t currentThreadWorkgroup() noexcept
{
    return joinedWorkgroup;
}
} // namespace pravel::platform

extern "C" {

int os_workgroup_join (os_workgroup_t wg, os_workgroup_join_token_t token_out)
{
    if (! isLive (wg) || token_out == nullptr)
        return EINVAL;
    if (joinedWorkgroup != nullptr)
        return EALREADY;

    std::memset (token_out, 0, sizeof (*token_out));
    token_out->sig = tokenSignature;
    const TokenContents contents { wg };
    std::memcpy (token_out->opaque, &contents, sizeof (contents));
    joinedWorkgroup = wg;
    return 0;
}

void os_workgroup_leave (os_workgroup_t wg, os_workgroup_join_token_t token)
{
    if (token == nullptr || token->sig != tokenSignature)
        return;
    TokenContents contents;
    std::memcpy (&contents, token->opaque, sizeof (contents));
    if (contents.workgroup != wg || joinedWorkgroup != wg)
        return; // not the token of this thread's membership
    joinedWorkgroup = nullptr;
    token->sig = 0;
}

int os_workgroup_max_parallel_threads (os_workgroup_t wg, void*)
{
    return isLive (wg) ? wg->maxParallelThreads : 0;
}

} // extern "C"
