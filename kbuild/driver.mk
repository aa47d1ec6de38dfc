# A C++ driver of osal as a kbuild module. The including Kbuild file sets
# OSAL_TOP, osal_driver (the module's name) and osal_driver_sources (its
# .cpp files, and .c files of kernel glue, paths from OSAL_TOP) first.
#
# A driver's EXPORT_SYMBOL lines become a C file that kbuild's own rules
# compile, so the driver's exports are the kernel's export table as osal's
# are (in the C++ objects EXPORT_SYMBOL only checks that the name exists,
# see kbuild/include/linux/module.h).

include $(OSAL_TOP)/kbuild/cxx.mk

obj-m := $(osal_driver).o
$(osal_driver)-y := $(addsuffix .o,$(basename $(osal_driver_sources))) exports.o
$(call osal_object_dirs,$($(osal_driver)-y))

# A driver whose sources name no license (the desk's faulty drivers) gets
# osal_driver_license from its Kbuild file: 6.1's modpost refuses a module
# without one.
quiet_cmd_osal_exports = EXPORTS $@
      cmd_osal_exports = { echo '\#include <linux/module.h>'; \
	sed -n 's/^EXPORT_SYMBOL(\([A-Za-z0-9_]*\));.*/extern char \1[];\nEXPORT_SYMBOL(\1);/p' \
	$(addprefix $(OSAL_TOP)/,$(filter %.cpp,$(osal_driver_sources))); \
	$(if $(osal_driver_license),echo 'MODULE_LICENSE("$(osal_driver_license)");';) } > $@

$(obj)/exports.c: $(addprefix $(OSAL_TOP)/,$(osal_driver_sources)) FORCE
	$(call if_changed,osal_exports)
targets += exports.c
