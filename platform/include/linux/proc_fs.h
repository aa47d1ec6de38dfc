/* The /proc tree: entries linked to their parent's list of children. A
   file's text comes from its read_proc, and what is written to it goes to
   its write_proc. */
#ifndef _LINUX_PROC_FS_H
#define _LINUX_PROC_FS_H

#include <linux/types.h>
#include <linux/stat.h>

struct file;

/* Fills page (one page) with the file's text from offset off on, at most
   count bytes there, and returns the bytes written; sets *eof when the text
   ends there. Either writes the text from the page's start and leaves
   *start alone (the reader takes [page + off, page + result)), or sets
   *start to page + the place of off's text and returns the bytes from
   there. A negative result is an error for the reader. data is the entry's. */
typedef int (read_proc_t)(char *page, char **start, off_t off, int count, int *eof, void *data);
/* Takes count bytes written to the file (a user address on the board's
   kernel: copy_from_user) and returns the bytes taken or a negative error. */
typedef int (write_proc_t)(struct file *file, const char *buffer, unsigned long count, void *data);

struct proc_dir_entry {
	unsigned int low_ino;            /* inode number; 0 for an entry being removed */
	unsigned short namelen;
	const char *name;                /* not terminated at namelen */
	mode_t mode;
	struct proc_dir_entry *next;     /* next child of the same parent */
	struct proc_dir_entry *parent;
	struct proc_dir_entry *subdir;   /* first child */
	void *data;
	read_proc_t *read_proc;          /* null: the file cannot be read */
	write_proc_t *write_proc;        /* null: the file cannot be written */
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

/* A new file name under base (the root when null) whose text read_proc
   gives with data, or null. */
static inline struct proc_dir_entry *create_proc_read_entry(const char *name, mode_t mode,
							    struct proc_dir_entry *base, read_proc_t *read_proc,
							    void *data)
{
	struct proc_dir_entry *entry = create_proc_entry(name, mode, base);

	if (entry) {
		entry->read_proc = read_proc;
		entry->data = data;
	}
	return entry;
}

#ifdef __cplusplus
}
#endif

#endif
