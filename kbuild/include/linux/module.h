/* A module's information strings for C++ objects built by kbuild: modpost
   reads them from the .modinfo section ("tag=value", as the kernel's own
   macros lay them out) and adds the vermagic. Exports are C: osal's
   export table, and a driver's made from its EXPORT_SYMBOL lines. */
#ifndef OSAL_KBUILD_LINUX_MODULE_H
#define OSAL_KBUILD_LINUX_MODULE_H

#define OSAL_MODINFO_STRING_(x) #x
#define OSAL_MODINFO_STRING(x) OSAL_MODINFO_STRING_(x)

#define MODULE_INFO(tag, info)                                              \
	static const char __modinfo_##tag[]                                 \
		__attribute__((used, section(".modinfo"), aligned(1))) =    \
		OSAL_MODINFO_STRING(tag) "=" info

#define MODULE_LICENSE(text) MODULE_INFO(license, text)
#define MODULE_DESCRIPTION(text) MODULE_INFO(description, text)
#define MODULE_AUTHOR(text) MODULE_INFO(author, text)

/* The export table is C (kbuild/driver.mk makes it from these lines); here
   the name must be one the driver defines. */
#define EXPORT_SYMBOL(sym) static_assert(sizeof(&(sym)) != 0, "exported: " #sym)

#endif
