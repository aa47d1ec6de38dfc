/* /proc for C++ drivers built by kbuild: the entries are the kernel's own
   records, opaque here. 6.1 exports no record of the root directory, so
   proc_root is the root that osal's port finds (on 2.6.14 the kernel's
   proc_root itself). Declarations only. */
#ifndef OSAL_KBUILD_LINUX_PROC_FS_H
#define OSAL_KBUILD_LINUX_PROC_FS_H

struct proc_dir_entry;

#ifdef __cplusplus
extern "C" {
#endif

/* Unlinks and frees the child name of parent. */
void remove_proc_entry(const char *name, struct proc_dir_entry *parent);
/* The root of /proc (osal's export). */
struct proc_dir_entry *osalPortProcRoot(void);

#ifdef __cplusplus
}
#endif

#define proc_root (*osalPortProcRoot())

#endif
