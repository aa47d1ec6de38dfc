/* The /proc tree: entries linked to their parent's list of children. */
#ifndef _LINUX_PROC_FS_H
#define _LINUX_PROC_FS_H

#include <linux/types.h>
#include <linux/stat.h>

struct proc_dir_entry {
	unsigned int low_ino;            /* inode number; 0 for an entry being removed */
	unsigned short namelen;
	const char *name;                /* not terminated at namelen */
	mode_t mode;
	struct proc_dir_entry *next;     /* next child of the same parent */
	struct proc_dir_entry *parent;
	struct proc_dir_entry *subdir;   /* first child */
	void *data;
};

#ifdef __cplusplus
extern "C" {
#endif

extern struct proc_dir_entry proc_root;

/* A new entry name of the given mode under parent (the root when null), or null. */
struct proc_dir_entry *create_proc_entry(const char *name, mode_t mode, struct proc_dir_entry *parent);
/* Unlinks and frees the child name of parent (the root when null); a name
   that is not there is ignored. The entry must have no children left. */
void remove_proc_entry(const char *name, struct proc_dir_entry *parent);

#ifdef __cplusplus
}
#endif

#endif
