// The loader's side of the import wrappers: the registered tables put
// into a loaded module's import slots.
#ifndef CHECK_IMPORTS_H
#define CHECK_IMPORTS_H

namespace sim {
namespace check {

// Rewrites the resolved import slots (jump slots) of the object opened as
// handle, the module file, so that its calls of the functions of every
// wrapper table that applies to it reach the wrappers. Before the loader's
// snapshot of the object's writable segments, so that every boot keeps
// the wrappers.
void interposeImports(void *handle, const char *file);

}  // namespace check
}  // namespace sim

#endif
