// The /proc tree: entries linked into their parent's list of children, each
// with an inode number, under proc_root. As in the kernel an entry and its
// name are one kmalloc block, so create_proc_entry fails by Fault::Kmalloc
// and its entries count among the kmalloc records in use. The tree's lock
// serialises changes of the tree with the harness's views of it. Files are
// read as the kernel's proc_file_read reads them: a page, one read_proc call
// per block of it, in the three ways a read_proc may fill the page.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "sim/harness.h"
#include "sim_internal.h"

#include <asm/page.h>
#include <linux/errno.h>
#include <linux/gfp.h>
#include <linux/kernel.h>
#include <linux/proc_fs.h>
#include <linux/slab.h>
#include <linux/stat.h>

extern "C" {
// Keeps a tree of named entries, each heading a list of children through subdir, chained through
// next. create_proc_entry pushes a new child on the front of its parent's list and
// remove_proc_entry unlinks and frees one, while procTree and procMarkRemoving let the harness
// print the tree and mark an entry. The mark is low_ino set to 0: such an entry stays linked and
// listed, but lookups by name pass over it. bootProc clears the root, so it has to run before
// entries are made; haltProc frees what is left.
struct proc_dir_entry proc_root;
}

namespace sim {
namespace {

constexpr mode_t typeBits = 0170000;
constexpr mode_t regularType = 0100000;
constexpr mode_t permissionBits = 07777;
constexpr mode_t readAndSearch = 0555;
constexpr mode_t readOnly = 0444;
constexpr unsigned int rootInode = 1;
constexpr unsigned int firstDynamicInode = 0xF0000000u;
// The most one read_proc call is asked for, as in the kernel: a page less
// the room that a careless read_proc may run over.
constexpr int procBlockBytes = PAGE_SIZE - 1024;
// What one read(2) of cat asks for, and the most text a file may give.
constexpr int catReadBytes = PAGE_SIZE;
constexpr std::size_t procTextLimit = 1u << 20;

// A std::mutex does not nest, so freeChildren, list and find take no lock themselves and rely on
// their caller to hold it.
std::mutex treeLock;
unsigned int nextInode = firstDynamicInode;

void bootProc(const Options &)
{
    proc_root = proc_dir_entry();
    proc_root.low_ino = rootInode;
    proc_root.name = "/proc";
    proc_root.namelen = 5;
    proc_root.mode = S_IFDIR | readAndSearch;
    proc_root.parent = &proc_root;
    nextInode = firstDynamicInode;
}

// Saves next and frees the children before kfree, because both links live in the block it
// releases. Every entry must still be among kmalloc's records, or kfree reports a bug.
void freeChildren(proc_dir_entry *dir)
{
    proc_dir_entry *entry = dir->subdir;
    while (entry != nullptr) {
        proc_dir_entry *next = entry->next;
        freeChildren(entry);
        kfree(entry);
        entry = next;
    }
    dir->subdir = nullptr;
}

void haltProc()
{
    std::lock_guard<std::mutex> hold(treeLock);
    freeChildren(&proc_root);
}

const core::Registration registration({"proc", core::RankDevices, bootProc, haltProc});

std::string nameOf(const proc_dir_entry *entry) { return std::string(entry->name, entry->namelen); }

void list(const proc_dir_entry *dir, const std::string &prefix, std::vector<std::string> &lines)
{
    for (const proc_dir_entry *entry = dir->subdir; entry != nullptr; entry = entry->next) {
        std::string path = prefix + nameOf(entry);
        bool directory = (entry->mode & typeBits) == S_IFDIR;
        lines.push_back(path + (directory ? "/" : "") + (entry->low_ino == 0 ? " (inode 0)" : ""));
        list(entry, path + "/", lines);
    }
}

// Among children of equal name the newest matches, since new entries go to the front.
proc_dir_entry *find(proc_dir_entry *dir, const std::string &name)
{
    for (proc_dir_entry *entry = dir->subdir; entry != nullptr; entry = entry->next)
        if (entry->low_ino != 0 && nameOf(entry) == name)
            return entry;
    return nullptr;
}

// The live entry at path ("a/b"), or null; the root for an empty path.
proc_dir_entry *lookup(const std::string &path)
{
    proc_dir_entry *entry = &proc_root;
    std::size_t at = 0;
    while (entry != nullptr && at < path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos)
            slash = path.size();
        entry = find(entry, path.substr(at, slash - at));
        at = slash + 1;
    }
    return entry;
}

// What a read or a write of the file at path calls, taken under the lock:
// the entry may go while its callback sleeps. 0, -ENOENT or -EISDIR.
int openFile(const std::string &path, proc_dir_entry &file)
{
    std::lock_guard<std::mutex> hold(treeLock);
    const proc_dir_entry *entry = lookup(path);
    if (entry == nullptr)
        return -ENOENT;
    if (entry == &proc_root || (entry->mode & typeBits) == S_IFDIR)
        return -EISDIR;
    file = *entry;
    return 0;
}

// One read(2) of up to bytes at *position, appended to text, as the
// kernel's proc_file_read makes it: the bytes read, 0 at the end, or the
// read_proc's negative error when nothing was read before it.
int readOnce(const proc_dir_entry &file, off_t &position, int bytes, std::string &text)
{
    if (file.read_proc == nullptr)
        return 0;
    unsigned long pageAddress = __get_free_pages(GFP_KERNEL, 0);
    if (pageAddress == 0)
        return -ENOMEM;
    char *page = reinterpret_cast<char *>(pageAddress);
    const long pageBytes = PAGE_SIZE;
    int done = 0;
    int eof = 0;
    while (bytes > 0 && !eof) {
        int count = bytes < procBlockBytes ? bytes : procBlockBytes;
        char *start = nullptr;
        long n = file.read_proc(page, &start, position, count, &eof, file.data);
        if (n == 0)
            break;
        if (n < 0) {
            if (done == 0)
                done = static_cast<int>(n);
            break;
        }
        if (start == nullptr) {
            // The text from the page's start: the reader takes it from position on.
            if (n > pageBytes) {
                printk("proc_file_read: Apparent buffer overflow!\n");
                n = pageBytes;
            }
            n -= position;
            if (n <= 0)
                break;
            if (n > count)
                n = count;
            start = page + position;
        } else if (start < page) {
            // start is not an address but how far the position moves on.
            if (n > pageBytes) {
                printk("proc_file_read: Apparent buffer overflow!\n");
                n = pageBytes;
            }
            if (n > count)
                printk("proc_file_read: Read count exceeded\n");
        } else {
            long startOffset = start - page;
            if (n > pageBytes - startOffset) {
                printk("proc_file_read: Apparent buffer overflow!\n");
                n = pageBytes - startOffset;
            }
            if (n > count)
                n = count;
        }
        bool moveByStart = start < page;
        text.append(moveByStart ? page : start, static_cast<std::size_t>(n));
        position += moveByStart ? static_cast<off_t>(reinterpret_cast<std::uintptr_t>(start)) : n;
        bytes -= static_cast<int>(n);
        done += static_cast<int>(n);
    }
    free_pages(pageAddress, 0);
    return done;
}

}  // namespace

int procRead(const std::string &path, std::string &text)
{
    core::enter("sim::procRead");
    text.clear();
    off_t position = 0;
    for (;;) {
        proc_dir_entry file;
        if (int error = openFile(path, file))
            return error;
        int got = readOnce(file, position, catReadBytes, text);
        if (got < 0)
            return got;
        if (got == 0)
            return 0;
        if (text.size() > procTextLimit)
            return -EFBIG;
    }
}

int procWrite(const std::string &path, const std::string &text)
{
    core::enter("sim::procWrite");
    proc_dir_entry file;
    if (int error = openFile(path, file))
        return error;
    if (file.write_proc == nullptr)
        return -EIO;
    return file.write_proc(nullptr, text.data(), text.size(), file.data);
}

std::vector<std::string> procTree()
{
    std::lock_guard<std::mutex> hold(treeLock);
    std::vector<std::string> lines;
    list(&proc_root, "", lines);
    return lines;
}

bool procMarkRemoving(const std::string &path)
{
    std::lock_guard<std::mutex> hold(treeLock);
    proc_dir_entry *entry = lookup(path);
    if (entry == nullptr || entry == &proc_root)
        return false;
    entry->low_ino = 0;
    return true;
}

}  // namespace sim

using namespace sim;

extern "C" struct proc_dir_entry *create_proc_entry(const char *name, mode_t mode, struct proc_dir_entry *parent)
{
    const char *call = "create_proc_entry";
    core::enter(call);
    core::mightSleep(call);
    mode_t type = mode & typeBits;
    if (type != 0 && type != S_IFDIR && type != regularType)
        core::bug("create_proc_entry of \"%s\" with mode 0%o: only directories and regular files are made here",
                  name, mode);
    // Names are single components: paths are walked by the caller.
    if (name == nullptr || name[0] == '\0' || std::strchr(name, '/') != nullptr)
        return nullptr;
    if (parent == nullptr)
        parent = &proc_root;

    std::size_t length = std::strlen(name);
    proc_dir_entry *entry = static_cast<proc_dir_entry *>(__kmalloc(sizeof(proc_dir_entry) + length + 1, GFP_KERNEL));
    if (entry == nullptr)
        return nullptr;
    *entry = proc_dir_entry();
    // The name sits right behind the structure, with its terminating zero, so the one kfree of the
    // entry releases both.
    char *copy = reinterpret_cast<char *>(entry + 1);
    std::memcpy(copy, name, length + 1);
    entry->name = copy;
    entry->namelen = static_cast<unsigned short>(length);
    if (type == 0)
        type = regularType;
    // Mode 0 ends up as 0100444, and S_IFDIR alone as a directory with 0555.
    mode_t permissions = mode & permissionBits;
    if (permissions == 0)
        permissions = type == S_IFDIR ? readAndSearch : readOnly;
    entry->mode = type | permissions;

    // Taken only after the allocation, which may sleep.
    std::lock_guard<std::mutex> hold(treeLock);
    entry->low_ino = nextInode++;
    entry->parent = parent;
    entry->next = parent->subdir;
    parent->subdir = entry;
    return entry;
}

extern "C" void remove_proc_entry(const char *name, struct proc_dir_entry *parent)
{
    const char *call = "remove_proc_entry";
    core::enter(call);
    if (parent == nullptr)
        parent = &proc_root;
    // A null name becomes the empty string, which no created entry carries, so nothing is removed.
    std::string wanted = name != nullptr ? name : "";
    proc_dir_entry *entry = nullptr;
    {
        std::lock_guard<std::mutex> hold(treeLock);
        for (proc_dir_entry **link = &parent->subdir; *link != nullptr; link = &(*link)->next) {
            if ((*link)->low_ino == 0 || nameOf(*link) != wanted)
                continue;
            entry = *link;
            if (entry->subdir != nullptr)
                core::bug("%s of \"%s\", which still has entries", call, wanted.c_str());
            *link = entry->next;
            break;
        }
    }
    // Still null when nothing matched, which kfree ignores.
    kfree(entry);
}
