#ifndef _LINUX_STAT_H
#define _LINUX_STAT_H

#define S_IFMT  0170000
#define S_IFREG 0100000
#define S_IFDIR 0040000

#endif
