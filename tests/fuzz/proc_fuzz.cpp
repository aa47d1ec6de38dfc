// Directory paths under /proc: walks of paths drawn from a few short names,
// names of 65,535 characters and of one or two more, runs of '/', paths
// through regular files and through entries being removed, repeated walks,
// and the n-th kmalloc of a walk failing. After every step the tree is the
// model's (each directory's entries newest first), the walk's result is the
// entry of its path (the one found before, when it existed), and the kmalloc
// records in use are the tree's entries: no name buffer stays.
//
// Input, one operation after another: a byte of operation (bits 0-1: walk,
// walk with a failing kmalloc, regular file, mark an entry as being removed)
// and the operation's bytes.
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz.h"
#include "support/mm_calls.h"

#include "osal/kmem.h"

namespace {

using kernel::ProcDirEntry;
using sim::UInt32;

struct Node {
    std::string name;
    bool directory = true;
    bool removing = false;
    ProcDirEntry *entry = nullptr;  // once seen
    Node *parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;  // newest first
};

struct Model {
    Node root;
    UInt32 entries = 0;
    UInt32 step = 0;
};

void check(const Model &m, bool ok, const char *what)
{
    if (!ok) {
        std::string text = "step " + std::to_string(m.step) + ": " + what;
        fuzz::require(false, text.c_str());
    }
}

Node *child(Node *dir, const std::string &name)
{
    for (auto &c : dir->children)
        if (!c->removing && c->name == name)
            return c.get();
    return nullptr;
}

Node *add(Model &m, Node *dir, const std::string &name, bool directory)
{
    auto node = std::make_unique<Node>();
    node->name = name;
    node->directory = directory;
    node->parent = dir;
    dir->children.insert(dir->children.begin(), std::move(node));
    m.entries++;
    return dir->children.front().get();
}

// The model's tree in the form of sim::procTree.
void list(const Node *dir, const std::string &prefix, std::vector<std::string> &lines)
{
    for (const auto &c : dir->children) {
        std::string path = prefix + c->name;
        lines.push_back(path + (c->directory ? "/" : "") + (c->removing ? " (inode 0)" : ""));
        list(c.get(), path + "/", lines);
    }
}

// Learns or checks the entries of node and the nodes above it, from the entry the kernel gave.
void see(const Model &m, Node *node, ProcDirEntry *entry)
{
    for (; node != &m.root; node = node->parent, entry = entry->parent) {
        check(m, entry != nullptr && std::string(entry->name, entry->namelen) == node->name,
              "the result is not the entry of the path");
        check(m, node->entry == nullptr || node->entry == entry, "a walk made an entry that existed");
        node->entry = entry;
    }
    check(m, entry == &proc_root, "the result is not under /proc");
}

std::string name(fuzz::Input &in)
{
    UInt32 b = in.byte();
    if (b < 8)
        return std::string(PROC_DIR_NAME_MAX, 'w');
    if (b < 16)
        return std::string(PROC_DIR_NAME_MAX + 1 + (b & 1), 'w');
    return std::string(1 + (b & 1), "wsab"[(b >> 1) & 3]);
}

// A path of up to four names with runs of '/' around them.
std::vector<std::string> names(fuzz::Input &in, std::string *path)
{
    UInt32 shape = in.byte();
    std::vector<std::string> out(shape & 3);
    *path = std::string(shape >> 2 & 3, '/');
    for (std::string &n : out) {
        n = name(in);
        *path += n + std::string(1 + (shape >> 4 & 1), '/');
    }
    if (!out.empty() && (shape & 0x20))
        path->pop_back();
    return out;
}

void walk(Model &m, fuzz::Input &in, UInt32 failing)
{
    std::string path;
    std::vector<std::string> parts = names(in, &path);
    if (failing)
        sim::failAfter(sim::Fault::Kmalloc, failing);
    ProcDirEntry *got = reinterpret_cast<ProcDirEntry *>(get_proc_dir_entry(&path[0]));
    sim::clearFaults();

    bool fits = true;
    for (const std::string &n : parts)
        fits = fits && n.size() <= PROC_DIR_NAME_MAX;
    Node *dir = &m.root;
    UInt32 kmallocs = 0;
    for (std::size_t i = 0; fits && dir && i < parts.size(); i++) {
        if (!dir->directory) {
            dir = nullptr;
            break;
        }
        Node *next = child(dir, parts[i]);
        if (next == nullptr) {
            kmallocs += 2;  // the name, then the entry
            if (failing && failing <= kmallocs) {
                dir = nullptr;
                break;
            }
            next = add(m, dir, parts[i], true);
        }
        dir = next;
    }
    if (!fits || dir == nullptr) {
        check(m, got == nullptr, "a walk that must fail gave an entry");
        return;
    }
    check(m, got != nullptr, "a walk failed");
    see(m, dir, got);
}

// A node of the model drawn from the input, and its path; null for the root.
Node *pick(Model &m, fuzz::Input &in, std::string *path)
{
    std::vector<std::pair<Node *, std::string>> all;
    std::vector<std::pair<Node *, std::string>> todo{{&m.root, ""}};
    while (!todo.empty()) {
        auto at = todo.back();
        todo.pop_back();
        all.push_back(at);
        for (auto &c : at.first->children)
            todo.push_back({c.get(), at.second + (at.second.empty() ? "" : "/") + c->name});
    }
    auto &chosen = all[in.below(UInt32(all.size()))];
    *path = chosen.second;
    return chosen.first == &m.root ? nullptr : chosen.first;
}

void regularFile(Model &m, fuzz::Input &in)
{
    std::string path;
    Node *dir = pick(m, in, &path);
    std::string n = std::string(1, "sab"[in.below(3)]);
    if (dir == nullptr)
        dir = &m.root;
    ProcDirEntry *parent = dir == &m.root ? &proc_root : dir->entry;
    if (!dir->directory || dir->removing || parent == nullptr)
        return;
    ProcDirEntry *file = create_proc_entry(n.c_str(), 0, parent);
    check(m, file != nullptr, "a regular file was refused");
    add(m, dir, n, false)->entry = file;
}

void markRemoving(Model &m, fuzz::Input &in)
{
    std::string path;
    Node *node = pick(m, in, &path);
    if (node == nullptr)
        return;
    // The kernel's lookup takes the first live entry of each name.
    Node *live = &m.root;
    std::vector<Node *> chain;
    for (Node *n = node; n != &m.root; n = n->parent)
        chain.insert(chain.begin(), n);
    for (Node *n : chain)
        live = live ? child(live, n->name) : nullptr;
    bool marked = sim::procMarkRemoving(path);
    check(m, marked == (live != nullptr), "marking an entry as being removed");
    if (live)
        live->removing = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    sim::Options options;
    options.ramBytes = 16u << 20;
    sim::boot(options);
    fuzz::require(sim::insmod() == 0, "the module does not load");
    const UInt32 base = sim::kmallocInUse();
    Model m;
    fuzz::Input in(data, size);
    while (in.more()) {
        m.step++;
        UInt32 op = in.byte();
        switch (op & 3) {
        case 0:
            walk(m, in, 0);
            break;
        case 1:
            walk(m, in, 1 + (op >> 2) % 8);
            break;
        case 2:
            regularFile(m, in);
            break;
        case 3:
            markRemoving(m, in);
            break;
        }
        std::vector<std::string> tree;
        list(&m.root, "", tree);
        check(m, sim::procTree() == tree, "the tree is not the model's");
        check(m, sim::kmallocInUse() == base + m.entries, "kmalloc records beside the entries");
    }
    sim::rmmod();
    sim::halt();
    return 0;
}
