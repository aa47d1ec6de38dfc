# C++ objects in a kbuild module: the rules that kbuild has for C, for
# the module's and the drivers' .cpp files. Included by a Kbuild file that
# sets OSAL_TOP (the top of the osal tree) first.
#
# The compiler is g++-12 for the kernel's processor (CROSS_COMPILE as for
# the kernel), with the kernel's own C flags less those that only C takes:
# the calling convention (-mregparm=3 on i386), no floating point or vector
# registers, no PIC, the stack protector and the kernel's warnings come
# from the tree. The C++ objects see no kernel header: only include/
# (osal.h), source/ and the declarations of kbuild/include.

OSAL_CXX ?= $(CROSS_COMPILE)g++-12

# The kernel's processor, as the module's sources name it.
ifdef CONFIG_X86_32
OSAL_ARCH := i386
else ifdef CONFIG_PPC32
OSAL_ARCH := ppc
else
$(error osal is built for 32-bit x86 and 32-bit PowerPC kernels only)
endif

# 6.1 and later: the modern port and its room for kernel records. The
# kbuild of 2.6 names some things otherwise: the kernel's C flags are
# CFLAGS, a directory's own C flags EXTRA_CFLAGS, and the assembler rule is
# a command, not a rule.
ifeq ($(VERSION),2)
OSAL_PORT := 2_6_14
OSAL_PORT_DEFINES :=
osal_kernel_cflags = $(CFLAGS)
osal_as_o_S = $(call if_changed_dep,as_o_S)
EXTRA_CFLAGS += $(ccflags-y)
else
OSAL_PORT := 6_1
OSAL_PORT_DEFINES := -DOSAL_PORT_LINUX_6_1
osal_kernel_cflags = $(KBUILD_CFLAGS)
osal_as_o_S = $(call if_changed_rule,as_o_S)
endif

# The C files (the port, export tables, drivers' kernel glue) see osal's
# headers; on 6.1 also the tree itself, where /proc's own record is
# (fs/proc/internal.h), and the kernel's <stdarg.h>.
ccflags-y += -I$(OSAL_TOP)/include -I$(OSAL_TOP)/source $(OSAL_PORT_DEFINES)
ifneq ($(VERSION),2)
ccflags-y += -I$(OSAL_TOP)/kbuild/include/c -I$(srctree)
endif

osal_c_only_flags := -std=gnu89 -std=gnu11 -std=gnu99 -Wstrict-prototypes -Werror=strict-prototypes \
	-Wno-pointer-sign -Werror=implicit-function-declaration -Werror=implicit-int \
	-Wdeclaration-after-statement -Wmissing-prototypes -Wold-style-definition \
	-Werror=incompatible-pointer-types -Werror=designated-init -Wno-old-style-declaration \
	-Wnested-externs -Wmissing-include-dirs -Werror

# Jump tables of absolute addresses on ppc: a table of relative ones needs
# R_PPC_REL32, which the board's loader does not apply.
osal_arch_cxxflags-ppc := -mno-relative-jumptables -mno-altivec

# On a kernel with KASAN the C++ objects' accesses are checked as its C's
# are, with two kinds of redzones left out: around globals, whose
# registration would be a constructor, and in stack frames, which the long
# jump of a raise leaves behind poisoned for the next frames there.
ifdef CONFIG_KASAN
osal_kasan_cxxflags = $(CFLAGS_KASAN) --param asan-globals=0 --param asan-stack=0
endif

osal_cxxflags = $(filter-out $(osal_c_only_flags),$(osal_kernel_cflags)) \
	-nostdinc -isystem $(shell $(OSAL_CXX) -print-file-name=include) \
	-I$(OSAL_TOP)/kbuild/include -I$(OSAL_TOP)/include -I$(OSAL_TOP)/source \
	-std=gnu++17 -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics \
	-fno-use-cxa-atexit -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-common \
	-Wno-missing-field-initializers $(osal_arch_cxxflags-$(OSAL_ARCH)) $(OSAL_PORT_DEFINES) \
	$(osal_kasan_cxxflags) \
	$(OSAL_CXXFLAGS)

# OSAL_SOURCE names the file in error records: its path from OSAL_TOP
# without extension.
quiet_cmd_osal_cxx = C++ [M]  $@
      cmd_osal_cxx = $(OSAL_CXX) -Wp,-MMD,$(depfile) $(osal_cxxflags) \
	-DOSAL_SOURCE='"$(patsubst $(OSAL_TOP)/%,%,$(basename $<))"' -c -o $@ $<

# The sources of a tree outside the module's directory: objects mirror
# their paths from OSAL_TOP.
$(obj)/%.o: $(OSAL_TOP)/%.cpp FORCE
	$(call if_changed_dep,osal_cxx)

$(obj)/%.o: $(OSAL_TOP)/%.c FORCE
	$(call if_changed_rule,cc_o_c)

$(obj)/%.o: $(OSAL_TOP)/%.S FORCE
	$(osal_as_o_S)

# The directories of a module's objects, which 2.6's kbuild does not make:
# $(call osal_object_dirs,OBJECTS) in the Kbuild file after the objects.
osal_object_dirs = $(shell mkdir -p $(sort $(dir $(addprefix $(obj)/,$(1)))))
