/*
 * Supplies the file-type bits that mark a mode as a directory.
 */
#ifndef _LINUX_STAT_H
#define _LINUX_STAT_H

#define S_IFDIR 0040000

#endif
