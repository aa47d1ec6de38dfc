/*
 * Picks the file type out of a mode.
 */
#ifndef _LINUX_STAT_H
#define _LINUX_STAT_H

#define S_IFMT 00170000
#define S_IFREG 0100000
#define S_IFDIR 0040000
/* Masks off permission bits first: 0040755 gives 0040000, a directory. */
#define S_ISDIR(m) (((m) & S_IFMT) == S_IFDIR)

#endif
