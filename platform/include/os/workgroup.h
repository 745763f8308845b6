/* Audio workgroups: a real-time thread joins the workgroup of the audio device's IO thread so the
   scheduler treats them as one. Joining records the membership on the calling thread; nothing
   else changes, since the host scheduler knows no workgroups. */
#ifndef PRAVEL_OS_WORKGROUP_H
#define PRAVEL_OS_WORKGROUP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct os_workgroup_s* os_workgroup_t;

typedef struct os_workgroup_join_token_opaque_s {
    uint32_t sig;
    char opaque[36];
} os_workgroup_join_token_s;
typedef os_workgroup_join_token_s* os_workgroup_join_token_t;

/* 0 on success; EINVAL for a missing workgroup or token, EALREADY when the calling thread is
   already in a workgroup. */
int os_workgroup_join(os_workgroup_t wg, os_workgroup_join_token_t token_out);

/* Leaves the workgroup joined with this token; must run on the thread that joined. */
void os_workgroup_leave(os_workgroup_t wg, os_workgroup_join_token_t token);

/* How many threads may usefully work in parallel in the workgroup. */
int os_workgroup_max_parallel_threads(os_workgroup_t wg, void* attr);

#ifdef __cplusplus
}
#endif

#endif
