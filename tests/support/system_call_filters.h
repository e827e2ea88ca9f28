#pragma once

// What the tests' kernel filters on system calls (seccomp) share: the architecture they are
// written for, the numbers of the calls they pick out, and how one is put in place.

#include <cstddef>
#include <cstdint>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sorvik::testing::system_call_filters {

#if defined(__x86_64__)
constexpr unsigned nativeArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned nativeArchitecture = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned nativeArchitecture = 0;
#endif
#ifdef __NR_link
constexpr unsigned linkCall = __NR_link;
#else
constexpr unsigned linkCall = __NR_linkat;
#endif
#ifdef __NR_rename
constexpr unsigned renameCall = __NR_rename;
#else
constexpr unsigned renameCall = __NR_renameat;
#endif
// The flags of renameat2 are an unsigned int: the low half of the argument.
constexpr unsigned flagsOffset = offsetof(seccomp_data, args[4])
    + (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : sizeof(std::uint32_t));

/// Puts `program` in place for the calling thread and what it starts, for good, with `flags`
/// of seccomp's own: the filter's listener where it asks for one, otherwise 0; -1 with errno
/// when the kernel refused. A filter needs no_new_privs (or CAP_SYS_ADMIN), which is set here
/// first. It allocates nothing, so a child process may call it between fork and exec.
inline int install(sock_filter* program, unsigned short length, unsigned flags = 0)
{
    if (nativeArchitecture == 0 || ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return -1;
    sock_fprog filter { length, program };
    return static_cast<int>(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &filter));
}

} // namespace sorvik::testing::system_call_filters
